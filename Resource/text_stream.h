// Line-by-line reading of a code-page-936 text file, in the shape of the
// Scripting Runtime's TextStream: OpenTextFile, AtEndOfStream, ReadLine.
// Qt-free; reads the file in blocks, so only the lines asked for are read.
#pragma once

#include <memory>
#include <string>
#include <system_error>

namespace tabforge {

// OpenTextFile's I/O mode and format values. Only reading is supported; the
// text is always code page 936, the ANSI code page the sources are kept in.
inline constexpr int ForReading = 1;
inline constexpr int TristateFalse = 0;        // ANSI text
inline constexpr int TristateUseDefault = -2;  // the system default, ANSI here

class TextStream {
public:
    ~TextStream();
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    // True when no line is left: at once for an empty file, after the last
    // line otherwise. Also true after a read failure (see error()).
    bool AtEndOfStream();

    // The next line without its end, decoded from code page 936 (losslessly:
    // bytes that don't decode keep their own units, see codepage::FromAnsi).
    // CR LF, LF and a lone CR each end a line; a last line without an end is
    // a line too. Lines may be of any length. Gives an empty text at the end.
    std::u16string ReadLine();

    // The first read failure (errno value), or none. The stream reads as
    // ended from the failure on, so a caller checks this after AtEndOfStream
    // and ReadLine to tell a failure from the end of the file.
    std::error_code error() const { return error_; }

private:
    friend std::unique_ptr<TextStream> OpenTextFile(const std::string& path, int iomode, bool create, int format,
                                                    std::error_code& error);
    explicit TextStream(int fd) : fd_(fd) {}
    // Appends the next block of the file to buffer_; false at its end or on
    // a read failure.
    bool fill();

    int fd_;
    std::string buffer_;  // bytes read but not yet returned start at pos_
    std::size_t pos_ = 0;
    bool ended_ = false;  // the file gave its end or failed
    std::error_code error_;
};

// Opens `path` for reading as in FileSystemObject.OpenTextFile(path, iomode,
// create, format). `iomode` must be ForReading and `format` TristateFalse or
// TristateUseDefault; `create` true makes a missing file (empty). Returns the
// stream, or null with `error` set to the system's reason (errno value:
// no such file, permission denied...; invalid argument for other modes).
std::unique_ptr<TextStream> OpenTextFile(const std::string& path, int iomode, bool create, int format,
                                         std::error_code& error);

}  // namespace tabforge
