// How the run master hands a user its auto-login texts: the user's
// `logins` text (the five comma-separated fields of the player's "-a")
// goes into the user's environment under this name rather than onto its
// command line, where every local user could read the password. The
// player reads it once at start-up and removes it from its environment,
// so programs it starts never see it; logs and traces show it masked.
#pragma once

constexpr const char AUTO_LOGIN_VARIABLE[] = "ZR_VU_AUTO_LOGIN";

// What traces show in place of the value.
constexpr const char AUTO_LOGIN_MASK[] = "********";
