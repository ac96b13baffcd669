#pragma once
// Remote URLs: the check of a URL the writer types, the normal form of the
// URLs git holds for origin, and the fingerprint that binds a draft to them.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "git_repository/repository.hpp"

namespace qm::git_commands {

// The URL trimmed of white space, or "INVALID_REMOTE_URL".
Result<std::string> validate_remote_url(std::string_view url);
// The normal form of one URL (relative paths resolved against `root`), or
// "INVALID_REMOTE_URL".
Result<std::string> normalize_remote_url(std::string_view url, const std::filesystem::path& root);
// One normalised URL per line of a "remote get-url" output.
Result<std::vector<std::string>> parse_remote_url_lines(const git_repository::RepositoryContext& context,
                                                        std::string_view output);
// sha256_hex of "fetch\0<urls…>push\0<sorted unique urls…>"; "DRAFT_ORIGIN_CHANGED"
// when origin is missing or one of its URLs does not normalise.
Result<std::string> origin_fingerprint(const git_repository::RepositoryContext& context);
// "REMOTE_URL_HAS_PASSWORD" when the (validated) URL parses with a password,
// or with an access token as the user name of an http(s) URL. Typed URLs
// only: configured ones must still fingerprint.
Status refuse_remote_url_password(std::string_view trimmed_url);
// The URL as it may be shown: without a password, and for http(s) without a
// user name (where a token may stand). Other texts come back unchanged.
std::string remote_url_without_credentials(const std::string& url);

}  // namespace qm::git_commands
