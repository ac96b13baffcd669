#pragma once
// Live sync: a WebSocket server on the IPv4 loopback address that hands a
// running engine each new version of the story.
//
// One process-wide slot holds the running server, if any; every command holds
// the slot's lock for its whole run. The server owns a list of client
// senders, the last message and the last push's fingerprint. An accept thread
// polls the non-blocking listener; each accepted connection gets a thread
// and a queue that keeps only the newest unsent message, so a slow engine
// never holds up a push or another engine, and a stalled one holds one
// story. After the opening handshake a client is only ever written to; a
// write that does not finish within kWriteTimeout drops the client.
//
// Lock order: slot, then client list, then last message or fingerprint.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qm::unreal_sync {

inline constexpr std::uint16_t kDefaultSyncPort = 38765;
inline constexpr std::string_view kSyncLogTarget = "app_lib::unreal_sync";
// A connection that has not finished its opening handshake by then is
// dropped, so a silent peer never holds a thread for good.
inline constexpr std::chrono::seconds kHandshakeTimeout{10};
// An engine that takes longer to read one story is dropped (paused in a
// debugger, say); it gets the newest story again when it reconnects.
inline constexpr std::chrono::seconds kWriteTimeout{30};

struct UnrealSyncStatus {
  bool running = false;
  std::uint16_t port = 0;
  std::size_t client_count = 0;
};

// {"running":…,"port":…,"clientCount":…} in that order.
ordered_json to_json(const UnrealSyncStatus& status);

struct UnrealLiveSyncAudioAsset {
  std::string asset_id;
  std::string source_path;
  std::string target_path;
};

// Missing port: kDefaultSyncPort. A running server is reported as it is.
Result<UnrealSyncStatus> start_unreal_sync_server(std::optional<std::uint16_t> port);
Result<UnrealSyncStatus> stop_unreal_sync_server();
Result<UnrealSyncStatus> unreal_sync_status();

// Sends {"audioAssets","story","type":"quillmark.story"} to every client and
// keeps it for clients that connect later, unless the story (without its
// generator's exportedAt) and the audio list equal those of the last push.
Result<UnrealSyncStatus> push_unreal_story_update(const json& story,
                                                  const std::optional<std::vector<UnrealLiveSyncAudioAsset>>& audio);

// An Origin a handshake may carry: http or https on 127.0.0.1, localhost or
// [::1], any port. A web page on another origin must not read the story.
bool is_loopback_origin(std::string_view origin);

// Tests only: runs `body` under the slot's lock as a command would (so a
// throw marks the slot failed), and clears the slot and its failure mark.
Result<UnrealSyncStatus> run_in_sync_slot_for_testing(const std::function<void()>& body);
void reset_sync_slot_for_testing();
// Tests only: the longest queue of any live client, and a shorter write time-out.
std::size_t most_queued_for_testing();
void set_write_timeout_for_testing(std::chrono::milliseconds timeout);

}  // namespace qm::unreal_sync
