#include "uci/logger.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <streambuf>
#include <sys/stat.h>

#include "util/sync_out.h"

namespace Halvane::Logger {

namespace {

// What both directions share: the log file's buffer, the last character logged (so every log line
// gets its prefix) and a lock, because the loop reads while search threads write.
struct LogSink {
    std::streambuf* buf = nullptr;
    int last = '\n';
    std::mutex mutex;
};

// Passes characters between a console stream and its original buffer, copying each one into the
// log.
class Tie : public std::streambuf {
public:
    Tie(std::streambuf* b, LogSink& l) : buf(b), sink(l) {}

    std::streambuf* original() const { return buf; }

protected:
    int sync() override {
        {
            std::lock_guard<std::mutex> lock(sink.mutex);
            sink.buf->pubsync();
        }
        return buf->pubsync();
    }

    int overflow(int c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        return log(buf->sputc(traits_type::to_char_type(c)), "<< ");
    }

    int underflow() override { return buf->sgetc(); }
    int uflow() override { return log(buf->sbumpc(), ">> "); }

private:
    int log(int c, const char* prefix) {
        // End of input and failed writes are not traffic.
        if (traits_type::eq_int_type(c, traits_type::eof())) return c;
        std::lock_guard<std::mutex> lock(sink.mutex);
        if (sink.last == '\n') sink.buf->sputn(prefix, 3);
        sink.buf->sputc(traits_type::to_char_type(c));
        sink.last = c;
        return c;
    }

    std::streambuf* buf;
    LogSink& sink;
};

class DebugLog {
public:
    ~DebugLog() { start(""); }

    bool start(const std::string& fname) {
        if (!fname.empty() && !file.is_open()) {
            // Only a regular file (or a new one): opening a FIFO for writing waits for a reader.
            struct stat st;
            if (::stat(fname.c_str(), &st) != 0 || S_ISREG(st.st_mode))
                file.open(fname, std::ios::out | std::ios::trunc);
            if (!file.is_open()) {
                sync_cout << "info string Unable to open debug log file " << fname << sync_endl;
                return false;
            }
            sink.buf = file.rdbuf();
            sink.last = '\n';
            in = std::make_unique<Tie>(std::cin.rdbuf(), sink);
            out = std::make_unique<Tie>(std::cout.rdbuf(), sink);
            std::cin.rdbuf(in.get());
            std::cout.rdbuf(out.get());
        } else if (fname.empty() && file.is_open()) {
            std::cout.flush();
            std::cout.rdbuf(out->original());
            std::cin.rdbuf(in->original());
            in.reset();
            out.reset();
            file.close();
        }
        return true;
    }

private:
    std::ofstream file;
    LogSink sink;
    std::unique_ptr<Tie> in, out;
};

DebugLog& debug_log() {
    static DebugLog log;
    return log;
}

} // namespace

bool start(const std::string& fname) { return debug_log().start(fname); }

} // namespace Halvane::Logger
