#pragma once
// What the run tells, passed on to the agent away from the PC: a stop for a sign-out, a run that
// went on by itself, nodes missed, a site message that keeps coming back; and the day's failures
// and missed nodes for the daily summary.

namespace alerts { class AlertService; }
namespace engine { class RefreshRun; }

namespace app {

void connect_alerts(engine::RefreshRun& run, alerts::AlertService& alerts);

} // namespace app
