// The program's identity as its version block states it; free of any toolkit so that the
// command-line converter reports the same.
#pragma once

inline constexpr const char* kProductName = "Vardelin";
inline constexpr const char* kProductVersion = "1.0.0.1";
inline constexpr const char* kFileVersion = "1.0.0.2";
inline constexpr const char* kFileDescription = "Transfom Transport Stream 188 to IQ to DVB-S Broadcast";
inline constexpr const char* kInternalName = "Vardelin.exe";
inline constexpr const char* kCompanyName = "Vardelin";
inline constexpr const char* kLegalCopyright = "Copyright (C) les auteurs de Vardelin";
