// SPDX-License-Identifier: MIT
#pragma once

// SIGTERM, SIGINT and SIGHUP close the main form, as any other request to close it does: the
// icon comes down and the program ends normally. Raises std::system_error when they cannot be
// watched.
void CloseMainFormOnTerminationSignals();
