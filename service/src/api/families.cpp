#include "api/families.h"

#include "api/accounts/accounts.h"
#include "api/ai/ai.h"
#include "api/analytics/analytics.h"
#include "api/approvals/approvals.h"
#include "api/automation/automation.h"
#include "api/autopilot/autopilot.h"
#include "api/auth/auth.h"
#include "api/bio/bio.h"
#include "api/brands/brands.h"
#include "api/collector/collector.h"
#include "api/events/events.h"
#include "api/holidays/holidays.h"
#include "api/library/library.h"
#include "api/posts/posts.h"
#include "api/notifications/notifications.h"
#include "api/organise/organise.h"
#include "api/public/public.h"
#include "api/referrals/referrals.h"
#include "api/publishing/upkeep.h"
#include "api/releases/releases.h"
#include "api/replies/replies.h"
#include "api/shortlinks/shortlinks.h"
#include "api/sources/sources.h"
#include "api/team/team.h"
#include "api/v1/v1.h"
#include "api/web/web.h"
#include "api/webhooks/webhooks.h"
#include "api/workspaces/workspaces.h"
#include "core/schema.h"

namespace ztv::api {

const std::vector<Family>& families() {
  static const std::vector<Family> list = {
      {"auth", auth_migrations, register_auth_routes},
      {"workspaces", nullptr, register_workspaces_routes},
      {"brands", brands_migrations, register_brands_routes},
      {"accounts", accounts_migrations, register_accounts_routes},  // after brands: accounts belong to one
      {"posts", posts_migrations, register_posts_routes},            // publishes through the accounts
      {"library", library_migrations, register_library_routes},      // media files; after brands
      {"ai", nullptr, register_ai_routes},                           // caption tools, in a brand's voice
      {"analytics", nullptr, register_analytics_routes},
      {"team", nullptr, register_team_routes},
      {"notifications", nullptr, register_notifications_routes},  // starts the delivery runner
      {"webhooks", nullptr, register_webhooks_routes},
      {"referrals", referrals_migrations, register_referrals_routes},
      {"holidays", nullptr, register_holidays_routes},  // AI captions for the holiday calendar
      {"organise", organise_migrations, register_organise_routes},   // categories, hashtag sets, campaigns; after posts
      {"approvals", approvals_migrations, register_approvals_routes},  // decisions, notes, the client review page
      {"sources", sources_migrations, register_sources_routes},
      {"autopilot", autopilot_migrations, register_autopilot_routes},  // writes posts; reads sources; runs the automation timer
      {"automation", automation_migrations, register_automation_routes},
      {"replies", replies_migrations, register_replies_routes},
      {"publishing", publishing::publishing_migrations, publishing::register_publishing_routes},  // expiry, sign-ins, take-downs
      {"events", nullptr, register_events_routes},
      {"public", public_migrations, register_public_routes},
      {"collector", collector_migrations, register_collector_routes},
      {"shortlinks", shortlinks_migrations, register_shortlinks_routes},
      {"bio", bio_migrations, register_bio_routes},  // issues collector keys
      {"releases", nullptr, register_releases_routes},
      {"v1", v1_migrations, register_v1_routes},  // after posts: it publishes through their engine
      // Keep last: it answers every GET outside /api that no family claimed.
      {"web", nullptr, register_web_routes},
  };
  return list;
}

std::vector<store::MigrationSet> all_migrations() {
  std::vector<store::MigrationSet> sets{core::core_migrations(), core::shared_state_migrations()};
  for (const auto& f : families()) {
    if (f.migrations) sets.push_back(f.migrations());
  }
  return sets;
}

void register_all_routes(http::Router& router, core::Services& services) {
  for (const auto& f : families()) f.register_routes(router, services);
}

}  // namespace ztv::api
