// Notifications: the in-app list of a workspace as each member sees it (read and dismissed are
// per member), marking read and dismissing, this browser's Web Push subscription, and the alert
// e-mail settings (status, test mail, extra recipients, muted members). Registering the family
// starts the delivery runner that sends alert e-mails, pushes and webhooks (core/outbound.h).
#pragma once

#include "core/services.h"
#include "http/router.h"

namespace ztv::api {

void register_notifications_routes(http::Router& router, core::Services& services);
// The e-mail settings routes (alert_email.cpp).
void register_alert_email_routes(http::Router& router, const std::string& base);

}  // namespace ztv::api
