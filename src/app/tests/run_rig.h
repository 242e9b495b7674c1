#pragma once
// Test support: the real run over the real refresher, request runner and plan store,
// pointed at the simulator, with a view that hands every log line to the caller as it is
// appended. Shared by the fault tests and the child program they kill in the middle of a run.

#include "common/clock.h"
#include "common/log.h"
#include "engine/refresh_run.h"
#include "engine/run_view.h"
#include "http/curl_request_runner.h"
#include "http/network.h"
#include "site/listing_refresh.h"
#include "site/session.h"
#include "store/plan_store.h"
#include "testsupport/clocks.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace faults {

// 08:05 on 5 March 2024: the moment every rig runs at.
inline const common::LocalTime kRunMoment{2024, 3, 5, 8, 5, 0, 0};
inline const std::string kRunDay = "2024年3月5日";

// A plan due at kRunMoment in fixed-point mode over `ids`.
common::Plan due_plan(const std::string& nick, const std::string& ids);

class LineView final : public engine::RunView {
public:
    void show_run_state(const std::string&) override {}
    void show_today_total(long long total) override { today_total = total; }
    void show_plan_today(const std::string&, long long count) override { plan_today = count; }
    void show_running(bool) override {}
    void tell_signed_out() override {}
    void tell_refused(const std::string&) override {}

    long long today_total = -1;
    long long plan_today = -1;
};

class RunRig final {
public:
    // `database` is opened (and created) at once; `backoffice` is the simulator's host.
    using LineHandler = std::function<void(const std::string& line)>;
    // `on_line` hears every line of the log as it is appended.
    RunRig(const std::filesystem::path& database, const std::string& backoffice, int time_limit_seconds,
           LineHandler on_line);
    RunRig(const RunRig&) = delete;
    RunRig& operator=(const RunRig&) = delete;

    bool database_open() const { return store.is_open(); }

    testsupport::ManualClock clock{kRunMoment};
    store::PlanStore store;
    http::Network network;
    http::CurlRequestRunner runner{network};
    site::SiteSession session;
    site::ListingRefresher refresher;
    LineView view;
    common::Log log{clock};
    engine::RefreshRun loop;
};

} // namespace faults
