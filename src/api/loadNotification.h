// SPDX-License-Identifier: BSD-2-Clause
// Links the load notification into every program that uses the library, also from a static
// library, where an object nothing refers to is left out: each entry point's file refers to it.
#pragma once

namespace diamond2 {

// Defined beside the load notification.
extern const char kLoadNotificationAnchor;

// One reference per file that includes this header, kept although nothing reads it.
[[gnu::used]] inline const char* const loadNotificationReference = &kLoadNotificationAnchor;

}  // namespace diamond2
