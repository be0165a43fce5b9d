/*
 * Declares the core schema as one migration set named "core" whose three numbered steps are SQL
 * scripts. Step 1 builds users, sessions, workspaces, members, notifications and jobs; step 2 adds
 * claim and lease columns to jobs; step 3 adds per-member notification watermarks and an unread
 * count, per-item marks, and the activity, webhooks, push_subscriptions, deliveries and
 * service_keys tables. Steps 2 and 3 alter tables that step 1 creates, so they depend on running
 * after it. Each id column is written as the {{id}} placeholder rather than a concrete type, and
 * every timestamp is stored as TEXT.
 */
#include "core/schema.h"

namespace ztv::core {

// Every REFERENCES to users, workspaces or notifications is ON DELETE CASCADE except
// workspaces.owner_id, so deleting a user or workspace also deletes its sessions, memberships,
// notifications, marks, activity, webhooks, push subscriptions and deliveries. activity.actor_id,
// deliveries.target_id, notifications.entity_id and jobs.workspace_id are plain BIGINT columns
// with no reference, so nothing removes or checks the rows they name; jobs.workspace_id defaults
// to 0.
store::MigrationSet core_migrations() {
  // The tables allow one membership per (workspace_id, user_id), one mark per (notification_id,
  // user_id) and one push subscription per (user_id, endpoint). email, token_hash and service key
  // names must be unique; google_sub is UNIQUE but nullable, so any number of users may have none.
  // notifications.read and push, and the marks' read and dismissed, are BIGINT flags defaulting to
  // 0. jobs and deliveries share the claimed_by and lease_expires_at pair, both defaulting to ''.
  return {"core",
          {{1, R"(
CREATE TABLE users (
  id {{id}},
  email TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL DEFAULT '',
  role TEXT NOT NULL DEFAULT 'member',
  google_sub TEXT UNIQUE,
  data TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE sessions (
  id {{id}},
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE workspaces (
  id {{id}},
  name TEXT NOT NULL,
  owner_id BIGINT NOT NULL REFERENCES users(id),
  settings TEXT NOT NULL DEFAULT '{}',
  data TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE members (
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  data TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  PRIMARY KEY (workspace_id, user_id)
);
CREATE INDEX members_user ON members(user_id);
CREATE TABLE notifications (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  entity_type TEXT NOT NULL DEFAULT '',
  entity_id BIGINT,
  title TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '',
  read BIGINT NOT NULL DEFAULT 0,
  push BIGINT NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX notifications_ws ON notifications(workspace_id, id);
CREATE TABLE jobs (
  id {{id}},
  kind TEXT NOT NULL,
  workspace_id BIGINT NOT NULL DEFAULT 0,
  status TEXT NOT NULL,
  payload TEXT NOT NULL DEFAULT '{}',
  progress TEXT NOT NULL DEFAULT '{}',
  result TEXT NOT NULL DEFAULT '',
  error TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX jobs_status ON jobs(status, id);
)"},
           // Leases on claimed jobs, so that several processes can share one store.
           {2, R"(
ALTER TABLE jobs ADD COLUMN claimed_by TEXT NOT NULL DEFAULT '';
ALTER TABLE jobs ADD COLUMN lease_expires_at TEXT NOT NULL DEFAULT '';
)"},
           // Notifications read and dismissed per member: everything up to a member's watermarks
           // is read (or gone); marks hold single items above them. The unread count is kept, not
           // counted, so the bell reads it in one row.
           {3, R"(
ALTER TABLE members ADD COLUMN notif_read_upto BIGINT NOT NULL DEFAULT 0;
ALTER TABLE members ADD COLUMN notif_dismissed_upto BIGINT NOT NULL DEFAULT 0;
ALTER TABLE members ADD COLUMN notif_unread BIGINT NOT NULL DEFAULT 0;
CREATE TABLE notification_marks (
  notification_id BIGINT NOT NULL REFERENCES notifications(id) ON DELETE CASCADE,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  read BIGINT NOT NULL DEFAULT 0,
  dismissed BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (notification_id, user_id)
);
CREATE INDEX notification_marks_member ON notification_marks(workspace_id, user_id);
CREATE TABLE activity (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  actor_id BIGINT,
  actor TEXT NOT NULL,
  action TEXT NOT NULL,
  target TEXT NOT NULL DEFAULT '',
  at TEXT NOT NULL
);
CREATE INDEX activity_ws ON activity(workspace_id, id);
CREATE TABLE webhooks (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  url TEXT NOT NULL,
  events TEXT NOT NULL DEFAULT '["*"]',
  secret_sealed TEXT NOT NULL,
  last_status TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX webhooks_ws ON webhooks(workspace_id);
CREATE TABLE push_subscriptions (
  id {{id}},
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  endpoint TEXT NOT NULL,
  p256dh TEXT NOT NULL,
  auth TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (user_id, endpoint)
);
CREATE TABLE deliveries (
  id {{id}},
  workspace_id BIGINT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  channel TEXT NOT NULL,
  target_id BIGINT,
  address TEXT NOT NULL DEFAULT '',
  event TEXT NOT NULL DEFAULT '',
  payload TEXT NOT NULL,
  status TEXT NOT NULL,
  attempts BIGINT NOT NULL DEFAULT 0,
  next_attempt_at TEXT NOT NULL,
  claimed_by TEXT NOT NULL DEFAULT '',
  lease_expires_at TEXT NOT NULL DEFAULT '',
  last_code BIGINT NOT NULL DEFAULT 0,
  last_error TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX deliveries_due ON deliveries(status, next_attempt_at);
CREATE INDEX deliveries_target ON deliveries(channel, target_id, id);
CREATE TABLE service_keys (
  name TEXT PRIMARY KEY,
  public_key TEXT NOT NULL,
  private_sealed TEXT NOT NULL,
  created_at TEXT NOT NULL
);
)"}}};
}

}  // namespace ztv::core
