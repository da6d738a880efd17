// The response files of an impulse response's folder, as the file selector lists them,
// and the two path splits it relies on (the folder part and the name part).
//
// A path is split at its last separator: "/" everywhere, and on Windows also "\"
// and the colon of a drive ("C:a.wav" lies in the folder "C:"). The split never
// touches the file system, so it works on paths that do not (or no longer) exist.
//
// All operations here run on the user-interface thread; they read the file system
// and allocate, so none may be used on the audio path.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wavio {

// The separator rules of a platform. `native` is the rule of the machine the code
// runs on; the other two exist so that both rules can be tested everywhere.
enum class PathStyle { posix, windows };
#if defined(_WIN32)
inline constexpr PathStyle nativePathStyle = PathStyle::windows;
#else
inline constexpr PathStyle nativePathStyle = PathStyle::posix;
#endif

// The most names a folder scan takes; names past it are dropped before sorting.
inline constexpr std::size_t maxFolderEntries = 501;

// Any thread: true when `c` ends a folder part under `style`.
bool isPathSeparator(char c, PathStyle style = nativePathStyle);

// Any thread: everything up to and including the last separator (or drive colon);
// empty when there is none.
std::string folderPart(const std::string& path, PathStyle style = nativePathStyle);

// Any thread: everything after the last separator (or drive colon); the whole path
// when there is none.
std::string namePart(const std::string& path, PathStyle style = nativePathStyle);

// Any thread: `text` without its leading and trailing blanks and control
// characters (every character code up to 32), as names are compared and shown.
std::string trimBlanks(const std::string& text);

// Any thread: true when `name` ends in one of the extensions of the file types the
// import reads, ".wav", ".aif", ".aiff", ".aifc" and ".flac", letters of either case
// ("x.WAV", "x.Flac"). Only the name itself counts: on Windows a long name such as
// "x.wave" whose short 8.3 alias ends in ".WAV" does not match.
bool isResponseFileName(const std::string& name);

// The open dialog's filter for the same files: pairs of description and patterns
// (separated by ';'), the pairs and their parts separated by '|'.
inline constexpr char responseFileFilter[] =
    "Response files (*.wav, *.aif, *.aiff, *.aifc, *.flac)|*.wav;*.aif;*.aiff;*.aifc;*.flac|"
    "All files (*.*)|*.*";

// User-interface thread: the names (no folder) of the files in the folder `folder`
// (a folder part as folderPart gives it; empty means the current directory) that
// are response files (isResponseFileName), in the order the file system enumerates
// them. Directories, hidden and system entries are skipped (on POSIX systems: names
// starting with "." and everything that is not a regular file or a link to one). At
// most `limit` names; a folder that does not exist or cannot be read gives an empty
// list.
std::vector<std::string> listResponseFiles(const std::string& folder,
                                           std::size_t limit = maxFolderEntries);

// Any thread: sorts names ascending, ignoring the case of letters, in the collation
// of the user's locale (on Windows the user's default locale; elsewhere the locale
// the process has set for collation, the "C" locale unless the host changed it).
// Names that collate equal keep a fixed order by their bytes.
void sortFileNames(std::vector<std::string>& names);

// User-interface thread: the whole folder scan of the file selector: the response
// files of the folder part of `fileName`, at most maxFolderEntries of them taken in
// enumeration order, then sorted with sortFileNames.
std::vector<std::string> scanResponseFolder(const std::string& fileName);

}  // namespace wavio
