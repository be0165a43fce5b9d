// The redirect flow of the OAuth networks: `oauth-url` answers the provider's authorisation
// address with a sealed `state` (workspace, brand, user, desktop flag, PKCE verifier, expiry);
// the provider sends the browser back to /api/oauth/{provider}/callback, which exchanges the code,
// stores the accounts and sends the browser on to the app with the return parameters the app
// shell reads (`/app?meta=connected&n=2`, `/app?ig=error&reason=…`, `/app#social` for X and
// LinkedIn).
#pragma once

#include <memory>
#include <string>

#include "api/accounts/outside.h"
#include "core/services.h"
#include "http/router.h"
#include "integrations/networks.h"

namespace ztv::api {

void register_oauth_routes(http::Router& router, core::Services& services, std::shared_ptr<const Outside> outside);

// Re-check of an account connected through a provider: reads its profile with the stored token.
// `not_configured` when the provider has no client keys (nothing can be said then).
[[nodiscard]] integrations::Result<integrations::AccountIdentity> check_oauth_account(
    const Outside& outside, const std::string& provider, const integrations::Credentials& credentials);

}  // namespace ztv::api
