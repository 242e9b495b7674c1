/*
 * Builds the parts in member order over the data folder; settings_file_ is declared first, so the
 * centre and the summary can both take it.
 */
#include "alerts/alert_service.h"

namespace alerts {

AlertService::AlertService(const std::filesystem::path& data, const common::Clock& clock, http::Network& network,
                           store::PlanStore& store, CourierOptions options)
    : settings_file_(data / kSettingsFileName), courier_(network, clock, std::move(options)),
      center_(clock, courier_, {settings_file_, data / kOutboxFileName}),
      summary_(clock, store, center_, settings_file_, data / kDayCountsFileName) {}

} // namespace alerts
