#pragma once
// How the run keeps the session alive, picks itself up after a sign-out and spreads its firings:
// the agent's settings (pz.ini, section "运行"), read afresh whenever the run needs them.

namespace engine {

struct RunTiming {
    // With a run active and no request to the site for this long, the sign-in is checked; 0: never.
    int keep_alive_minutes = 20;
    // A run that stopped because the site signed the agent out starts again after a new sign-in.
    bool resume_after_sign_in = true;
    // Each firing waits a random number of seconds up to this after its node's minute began.
    int random_delay_seconds = 0;

    bool operator==(const RunTiming&) const = default;
};

} // namespace engine
