/*
 * Builds a plan that is due at the rig's run moment, and wires the rig so that log lines go to the
 * caller, the plan store is opened and the session has its agent ID before any run.
 */
#include "run_rig.h"

namespace faults {

common::Plan due_plan(const std::string& nick, const std::string& ids) {
    common::Plan plan;
    plan.nick = nick;
    plan.id = ids;
    // The 08:05 time matches kRunMoment, so the plan is due when the rig runs.
    plan.times = "08:00,08:05";
    plan.sort = "1";
    plan.numall = "0";
    return plan;
}

RunRig::RunRig(const std::filesystem::path& database, const std::string& backoffice, int time_limit_seconds,
               LineHandler on_line)
    : refresher(runner, site::SiteHosts{backoffice, backoffice}, session, time_limit_seconds),
      loop({clock, store, refresher, view, log}) {
    QObject::connect(&log, &common::Log::line_appended, [on_line = std::move(on_line)](const std::string& line) { on_line(line); });
    store.open(database);
    session.set_agent_id("4321");
}

} // namespace faults
