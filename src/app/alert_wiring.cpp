/*
 * Passes what a refresh run reports on to the alert service. Each run signal is connected to a
 * lambda that builds a message from alert_texts and hands it to the service's center, and some
 * lambdas also feed its daily-summary counters or its repeat tracker. Node times arrive as epoch
 * milliseconds and are turned into local clock and date text before they reach the service. The
 * run must outlive nothing here, but the service must stay alive as long as the run can emit.
 */
#include "app/alert_wiring.h"

#include "alerts/alert_service.h"
#include "alerts/alert_texts.h"
#include "common/clock.h"
#include "engine/refresh_run.h"

namespace app {
namespace {

// Converts an epoch-millisecond node time to local time and formats it as hour and minute text,
// the form the alerts show.
std::string hh_mm(std::int64_t ms) { return common::hh_mm(common::to_local(ms)); }

// Local date text for the same kind of millisecond time, so the repeat tracker can tell a message
// seen today from one seen on another day.
std::string day_of(std::int64_t ms) { return common::date_text(common::to_local(ms)); }

} // namespace

// Every connection takes the run as its context object, so Qt drops the lambdas when the run is
// destroyed. The service is captured as a raw pointer and is not tracked, so it has to outlive the
// run.
void connect_alerts(engine::RefreshRun& run, alerts::AlertService& alerts) {
    alerts::AlertService* service = &alerts;
    QObject::connect(&run, &engine::RefreshRun::stopped_signed_out, &run,
                     [service](const std::string& nick, int listings_left) {
                         service->center().tell(alerts::signed_out(nick, listings_left));
                     });
    QObject::connect(&run, &engine::RefreshRun::resumed, &run, [service] { service->center().tell(alerts::resumed()); });
    QObject::connect(&run, &engine::RefreshRun::nodes_handled, &run,
                     [service](const std::string& nick, const std::vector<std::int64_t>& nodes,
                               engine::RefreshRun::NodeFate fate) {
                         // Only missed nodes are told; handled nodes with any other fate are
                         // ignored here.
                         if (fate != engine::RefreshRun::NodeFate::Missed)
                             return;
                         std::vector<std::string> named;
                         for (const std::int64_t node : nodes)
                             named.push_back(hh_mm(node));
                         // The summary counts nodes, not signals: one signal carrying three missed
                         // nodes adds three.
                         service->summary().count_missed(static_cast<int>(nodes.size()));
                         service->center().tell(alerts::missed_nodes(nick, named));
                     });
    QObject::connect(&run, &engine::RefreshRun::listing_refreshed, &run,
                     [service](const std::string& nick, const std::string& listing, std::int64_t node,
                               const engine::RefreshOutcome& outcome) {
                         const bool failed = outcome.result == engine::RefreshOutcome::Result::Failed;
                         if (failed)
                             service->summary().count_failure();
                         // Every refresh reaches the tracker, successes with empty text, so a
                         // success can break a run of repeated failures. A value comes back only
                         // when a message has come back often enough to be told.
                         const auto repeated = service->repeats().refresh_seen(
                             {nick, listing, hh_mm(node), day_of(node), failed ? outcome.text : std::string()});
                         if (repeated)
                             service->center().tell(alerts::repeated_site_message(repeated->plan, repeated->message, repeated->count));
                     });
    QObject::connect(&run, &engine::RefreshRun::firing_finished, &run, [service](const std::string& nick, std::int64_t node) {
        // The end of a firing gives the tracker a chance to report a repeat it was still holding
        // for that nick, time and day.
        if (const auto repeated = service->repeats().firing_ended(nick, hh_mm(node), day_of(node)))
            service->center().tell(alerts::repeated_site_message(repeated->plan, repeated->message, repeated->count));
    });
}

} // namespace app
