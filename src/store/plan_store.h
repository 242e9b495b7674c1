#pragma once
// The plan database: tables `data` (one row per plan) and `num` (successes per day) in one
// SQLite file. Every value reaches a statement as a bound parameter.

#include "common/plan.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace store {

// What the plan list shows of one row of `data`.
struct PlanRow {
    std::string nick, numall, today;
};

class PlanStore final : public QObject {
    Q_OBJECT
public:
    PlanStore();
    ~PlanStore() override;
    PlanStore(const PlanStore&) = delete;
    PlanStore& operator=(const PlanStore&) = delete;

    // Opens (creating the folder, the file and both tables when missing). False when the file
    // cannot be used as the database: a folder in its place, not a database, no permission.
    bool open(const std::filesystem::path& file);
    bool is_open() const;

    // Every row of `data` in the order SQLite returns them; `row` is called for each row.
    void list_plans(const std::function<void(const PlanRow&)>& row);
    // The first row with that name, or the empty plan.
    common::Plan load_plan_by_name(const std::string& nick);
    // `nick` and `times` of every row of `data`, in the order of list_plans().
    void list_plan_times(const std::function<void(const std::string& nick, const std::string& times)>& row);
    // Replaces every row of that name by one new row (nick, id, times, sort, num, interval,
    // sort1, numall), in one transaction: when the insert fails the earlier rows stay.
    bool save_plan(const common::Plan& plan);
    void delete_plan(const std::string& nick);
    bool set_progress(const std::string& nick, const std::string& progress);
    // today + 1 when the stored date1 equals `date`, else 1; writes today and date1 back.
    long long set_today_plan_count(const std::string& nick, const std::string& date);
    // `num` of the row of `date`, 0 without one.
    long long read_today_total(const std::string& date);
    // Adds one to the row of `date`, or inserts it with "1".
    void count_one_success_today(const std::string& date);
    // `nick` and `today` of every row of `data` whose `date1` is `date`, in list order.
    void list_plan_counts_on(const std::string& date,
                             const std::function<void(const std::string& nick, const std::string& today)>& row);
    // Both counts of one success, in one transaction: count_one_success_today, then
    // set_today_plan_count; `total` is the day's total as it then reads.
    struct SuccessCounts {
        long long total = 0;
        long long plan_today = 1;
    };
    SuccessCounts count_success(const std::string& nick, const std::string& date);

Q_SIGNALS:
    // After every plan saved or deleted through this store.
    void plans_changed();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace store
