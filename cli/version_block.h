// The program's identity, as its version block states it.
#pragma once

inline constexpr const char* kProductName = "Vardelin";
inline constexpr const char* kProductVersion = "1.0.0.1";
inline constexpr const char* kFileDescription = "Transfom Transport Stream 188 to IQ to DVB-S Broadcast";
