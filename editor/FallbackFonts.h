// Loading the system's fallback faces for the chrome's texts.
#pragma once

namespace kestrune
{
// Reads each known fallback font file, as a bounded regular file, and adds it as a fallback face; once per
// process, on the message thread. Missing or unusable files are skipped.
void loadFallbackFonts();
} // namespace kestrune
