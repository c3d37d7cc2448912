/*
 * Decides which access token a launch gets, by account type. Microsoft sessions are renewed when
 * the token is missing or within five minutes of expiry. Ely.by sessions are renewed near expiry
 * and then validated online. Offline accounts pass the given token through. A Session holds the
 * stored record, its uuid and a working token: renewals replace that token and save the renewed
 * account through the configured store, or the default one when none is set. The credential store
 * is asked for an access token only when the working token is a placeholder.
 */
#include "auth/session_refresh.h"

#include <limits>

#include "platform/credential_store.h"
#include "storage/account_record.h"
#include "storage/account_service.h"
#include "storage/account_tokens.h"

namespace qv::auth {
namespace {

// Renewal starts 300 seconds before expiry. For example, expires_at 10000 becomes due from now
// 9700.
constexpr std::int64_t kRenewalMarginSeconds = 300;
constexpr std::size_t kMaxElybyRefreshTokenBytes = 16'384;

// What the settlement of one launch works with.
class Session {
 public:
  // record_ and settings_ are references, so the stored account and the settings must outlive the
  // Session. A uuid that is not a string leaves uuid_ empty.
  Session(const Json& record, std::string access_token, const SessionSettings& settings)
      : record_(record), token_(std::move(access_token)), settings_(settings) {
    const auto uuid = record.find("uuid");
    if (uuid != record.end() && uuid->is_string()) uuid_ = uuid->get<std::string>();
  }

  bool token_missing() const { return !non_placeholder_token(token_); }

  // A signed 64-bit integer of Unix seconds; anything else counts as absent.
  std::optional<std::int64_t> expires_at() const {
    const auto found = record_.find("expires_at");
    if (found == record_.end()) return std::nullopt;
    if (found->is_number_unsigned()) {
      const auto value = found->get<std::uint64_t>();
      // Unsigned values above INT64_MAX, and any non-integer value, count as no expiry.
      if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    return std::nullopt;
  }

  Result<std::optional<std::string>> stored_token(std::string_view field) const {
    CredentialStore& credentials = settings_.store ? settings_.store->credentials : credential_store();
    return get_account_token(credentials, uuid_, field);
  }

  // A missing access token is looked up in the credential store.
  Result<void> fill_missing_token() {
    if (!token_missing()) return {};
    auto stored = stored_token(kAccessTokenKey);
    if (!stored) return fail(std::move(stored.error()));
    // A stored placeholder leaves the token unchanged, so token_missing still holds afterwards and
    // the caller reports it.
    if (auto found = non_placeholder_token(*stored)) token_ = std::move(*found);
    return {};
  }

  // Into the freshest stored record, under the accounts lock, once the network is done.
  Result<void> save(const Json& account) const {
    return settings_.store ? save_renewed_account(*settings_.store, account) : save_renewed_account(account);
  }

  const std::string& uuid() const { return uuid_; }
  std::string& token() { return token_; }
  const SessionSettings& settings() const { return settings_; }

 private:
  const Json& record_;
  std::string uuid_;
  std::string token_;
  const SessionSettings& settings_;
};

// A renewed Microsoft session that was saved: its access token. Nothing when there was
// nothing to renew with or the renewal failed, which the launch outlives while the old
// token lasts.
Result<std::optional<std::string>> renew_microsoft(Session& session) {
  auto refresh_token = session.stored_token(kRefreshTokenKey);
  if (!refresh_token) return fail(std::move(refresh_token.error()));
  // Having no stored refresh token is not an error here; the launch goes on with the old token
  // while it lasts.
  if (!*refresh_token) return std::optional<std::string>();
  auto renewed = refresh_microsoft_session(session.uuid(), **refresh_token, session.settings().refresh_timeouts);
  // A failed refresh is reported as "no renewal", and settle_microsoft then decides by the actual
  // expiry alone.
  if (!renewed) return std::optional<std::string>();
  const auto token = renewed->find("access_token");
  if (token == renewed->end() || !token->is_string()) return std::optional<std::string>();
  // The account is saved only after the whole network refresh has succeeded, and a failed save
  // ends the launch.
  if (auto saved = session.save(*renewed); !saved) return fail(std::move(saved.error()));
  return std::optional<std::string>(token->get<std::string>());
}

Result<std::string> settle_microsoft(Session& session) {
  const std::int64_t expires_at = session.expires_at().value_or(0);
  const std::int64_t now = session.settings().unix_now();
  // An absent or zero expires_at disables the time check, so only a missing token forces renewal.
  // For example, expires_at 10000 at now 9800 is due.
  const bool due = session.token_missing() || (expires_at > 0 && now >= expires_at - kRenewalMarginSeconds);
  bool renewed = false;
  if (due) {
    auto token = renew_microsoft(session);
    if (!token) return fail(std::move(token.error()));
    if (*token) {
      session.token() = std::move(**token);
      renewed = true;
    }
  }
  // Without a renewal, the old token still serves until the real expiry. At now 9800 it passes,
  // while at 10000 the launch fails and asks for a new sign-in.
  if (!renewed && expires_at > 0 && now >= expires_at) {
    return fail(AppError::auth(
        "Сессия Microsoft устарела. Не удалось обновить токен — пожалуйста, выполните повторный вход в аккаунт."));
  }
  // The store is consulted only after renewal, and fill_missing_token returns early when a token
  // is already held, so a renewed token is never overwritten.
  if (auto filled = session.fill_missing_token(); !filled) return fail(std::move(filled.error()));
  if (session.token_missing()) {
    return fail(AppError::auth("Токен доступа Microsoft отсутствует. Пожалуйста, выполните повторный вход в аккаунт."));
  }
  return std::move(session.token());
}

Result<void> renew_elyby(Session& session) {
  auto refresh_token = session.stored_token(kRefreshTokenKey);
  if (!refresh_token) return fail(std::move(refresh_token.error()));
  // Unlike Microsoft, an Ely.by session that is due for renewal fails outright when no refresh
  // token is stored.
  if (!*refresh_token) return fail(AppError::auth("Сессия Ely.by истекла. Войдите через браузер снова."));
  const std::string& text = **refresh_token;
  if (text.empty() || text.size() > kMaxElybyRefreshTokenBytes) {
    return fail(AppError::auth("Некорректный токен обновления Ely.by"));
  }
  const SessionSettings& settings = session.settings();
  auto account = refresh_elyby_session(session.uuid(), text, settings.refresh_timeouts, settings.relay_origin);
  if (!account) return fail(std::move(account.error()));
  session.token() = (*account)["access_token"].get<std::string>();
  // The save result is the renewal's result, so a failed save ends the launch even though the
  // working token has already changed.
  return session.save(*account);
}

Result<std::string> settle_elyby(Session& session) {
  // Here the store lookup comes before the expiry check, and every Ely.by token, renewed or not,
  // is then validated online before use.
  if (auto filled = session.fill_missing_token(); !filled) return fail(std::move(filled.error()));
  if (token_expires_soon(session.expires_at(), session.settings().unix_now())) {
    if (auto renewed = renew_elyby(session); !renewed) return fail(std::move(renewed.error()));
  }
  if (session.token_missing()) return fail(AppError::auth("Токен Ely.by отсутствует. Войдите в аккаунт снова."));
  if (!validate_elyby_session(session.token(), session.settings().validation_timeouts)) {
    return fail(AppError::auth("Сессия Ely.by устарела или недействительна. Пожалуйста, войдите в аккаунт заново."));
  }
  return std::move(session.token());
}

}  // namespace

// With expires_at 10000 this answers true from now 9700 on; with no expiry it always answers
// false.
bool token_expires_soon(std::optional<std::int64_t> expires_at, std::int64_t now) {
  // now >= expires_at - margin, without overflow at the low end.
  return expires_at && now + kRenewalMarginSeconds >= *expires_at;
}

Result<std::string> settle_account_session(const Json& stored_account, const std::string& access_token) {
  // Default settings mean the system clock, the launcher's own store, default refresh timeouts and
  // the Ely.by validation timeouts.
  return settle_account_session(stored_account, access_token, SessionSettings{});
}

Result<std::string> settle_account_session(const Json& stored_account, const std::string& access_token,
                                           const SessionSettings& settings) {
  Session session(stored_account, access_token, settings);
  const auto type = stored_account.find("type");
  // type is compared as JSON, so a missing, non-string or unknown type falls through to the error.
  // Offline accounts get the given token unchanged.
  if (type != stored_account.end() && *type == "microsoft") return settle_microsoft(session);
  if (type != stored_account.end() && *type == "elyby") return settle_elyby(session);
  if (type != stored_account.end() && *type == "offline") return access_token;
  return fail(AppError::auth("Stored account type is invalid"));
}

}  // namespace qv::auth
