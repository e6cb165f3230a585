// The audio server's parts beside its loop.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <string>
#include <string_view>

namespace zarn::audio::detail {

// Set by command 4, used by command 5.
struct RemoteTarget {
    int port = 0;
    std::string host;
};

// Sends the text to the remote speech service; failures are printed on
// standard error and cost only this text.
void say_remotely(const RemoteTarget& target, std::string_view text);

// The server's loop; returns 0 only when its queue cannot be created.
int serve();

} // namespace zarn::audio::detail
