// Approvals: what a reviewer does with a post waiting for approval, wherever it came from (the
// composer, the autopilot, a feed import). Approve (a post dated in the future is scheduled at its
// date; an undated one, or one whose date has passed, is published at once through the publishing
// engine), reject, send back to the drafts, move its date, and edit one network's caption and
// hashtags before deciding. The autopilot page's queue is the autopilot's posts among them.
//
// Calls (below /api/workspaces/{workspaceId}):
//   GET   /autopilot/approvals                          queue of the autopilot's posts (`brand_id`)
//   POST  /autopilot/approvals/{postId}/approve|reject|draft
//   PATCH /autopilot/approvals/{postId}/reschedule      {scheduled_at}
//   PATCH /posts/{postId}/variants/{variantId}          {caption, hashtags}
//   GET/POST /posts/{postId}/notes, DELETE /posts/{postId}/notes/{noteId}   team notes (notes.cpp)
// and without a session (review.cpp), for the brand's client review link:
//   GET  /api/public/approvals/{token}                  the review document
//   POST /api/public/approvals/{token}/{postId}         {decision: approved|changes, note}
#pragma once

#include "core/services.h"
#include "http/router.h"
#include "store/migrations.h"

namespace ztv::api {

[[nodiscard]] store::MigrationSet approvals_migrations();
void register_approvals_routes(http::Router& router, core::Services& services);
void register_note_routes(http::Router& router);
void register_review_routes(http::Router& router);

}  // namespace ztv::api
