#include "diagnostics/DesktopLog.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/LogText.h"
#include "platform/linux/DesktopFolder.h"

namespace vornel
{
namespace
{
// Whole entries from different threads of this process must not interleave, nor a rotation
// run while another thread appends to the file being moved.
std::mutex& writeMutex()
{
    static std::mutex mutex;
    return mutex;
}

// One write with O_APPEND per entry: another host process writing the same desktop log lands
// before or after it, never inside it (JUCE's file stream seeks to the end and then writes,
// which two processes can interleave).
void appendBytes (const juce::File& file, const juce::String& text)
{
    const auto crlf = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const char* data = crlf.toRawUTF8();
    size_t left = crlf.getNumBytesAsUTF8();
    while (left > 0)
    {
        const auto written = ::write (fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        data += written;
        left -= (size_t) written;
    }
    ::close (fd);
}

void rotateIfFull (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() < logs::rotationBytes)
        return;
    const auto previous = file.getSiblingFile (file.getFileNameWithoutExtension() + "_previous" + file.getFileExtension());
    previous.deleteFile();
    file.moveFileTo (previous);
}

juce::String unableToRead (const juce::String& fileName)
{
    return "<unable to read " + fileName + ">";
}
} // namespace

bool diagnosticsEnabled()
{
    const char* value = std::getenv ("VORNELEQ_DIAGNOSTICS");
    if (value == nullptr)
        return false;

    const auto trimmed = juce::String::fromUTF8 (value).trim();
    return trimmed.isNotEmpty() && trimmed != "0";
}

juce::File getDesktopLogPath (const juce::String& fileName)
{
    return platform::userDesktopFolder().getChildFile (fileName);
}

void appendBoundedDesktopLog (const juce::String& fileName, const juce::String& text, bool force)
{
    if (! force && ! diagnosticsEnabled())
        return;

    const auto file = getDesktopLogPath (fileName);
    const std::lock_guard<std::mutex> lock (writeMutex());
    rotateIfFull (file);
    appendBytes (file, text);
}

void appendUnboundedDesktopLog (const juce::String& fileName, const juce::String& text)
{
    const auto file = getDesktopLogPath (fileName);
    const std::lock_guard<std::mutex> lock (writeMutex());
    appendBytes (file, text);
}

juce::String readDesktopLogTail (const juce::String& fileName, int maxLines)
{
    const auto path = getDesktopLogPath (fileName).getFullPathName();
    // Non-blocking, so that a pipe in the log's place cannot hang the message thread.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? juce::String() : unableToRead (fileName);

    struct stat info {};
    std::string window;
    bool readable = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
    if (readable)
    {
        const auto size = (juce::int64) info.st_size;
        const auto start = juce::jmax ((juce::int64) 0, size - logs::tailWindowBytes);
        window.resize ((size_t) (size - start));
        size_t got = 0;
        while (got < window.size())
        {
            const auto n = ::pread (fd, window.data() + got, window.size() - got, (off_t) (start + (juce::int64) got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                readable = false;
            if (n <= 0)
                break;
            got += (size_t) n;
        }
        window.resize (got); // a log another process shortened meanwhile
    }
    ::close (fd);
    if (! readable)
        return unableToRead (fileName);

    const auto text = logtext::fromUtf8 (window.data(), window.size()).replace ("\r\n", "\n").replace ("\r", "\n");
    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
    // The line break that ends the last line does not start another one.
    if (text.endsWithChar ('\n'))
        lines.remove (lines.size() - 1);

    const int keep = juce::jmax (20, juce::jmin (maxLines, 200));
    lines.removeRange (0, lines.size() - keep);
    return lines.joinIntoString ("\n");
}
} // namespace vornel
