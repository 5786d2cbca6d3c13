/*
 * Drives the program's -mtlPreview mode, which reads requests on standard input and answers each
 * finished image with one dot on standard output. A request is a header with quality, width,
 * height and file name, followed by the material XML, and ends at a NUL byte or at the end of
 * input. PreviewPeer holds a live conversation for the test that depends on timing, while the
 * other tests hand the whole input to runProcess and compare exit code and output.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <fstream>

#include "support/Process.h"

using halvet_test::TempDir;

namespace {

const std::string PROGRAM = HALVET_PROGRAM;

/// The preview mode as a peer drives it: requests written one at a time on a pipe.
class PreviewPeer {
public:
    // Starts the child with three pipes. After the fork, each side has to close the ends that
    // belong to the other, because a pipe reports its end just when no process holds the write end
    // open any more.
    explicit PreviewPeer(const std::filesystem::path& cwd) {
        int in[2], out[2], err[2];
        if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
        mPid = fork();
        if (mPid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            // If the child kept this write end of its own input, it would never see the end of
            // input after closeInput.
            close(in[1]);
            close(out[0]);
            close(err[0]);
            // Relative output names land in this folder. A failed chdir or execl leaves through
            // _exit, which skips the exit handlers and stream buffers copied from the test
            // process; finish then reports 127.
            if (chdir(cwd.c_str()) != 0) _exit(127);
            unsetenv("DISPLAY");
            execl(PROGRAM.c_str(), PROGRAM.c_str(), "-mtlPreview", nullptr);
            _exit(127);
        }
        // Were the parent to keep the write ends of out and err, drain would wait forever after
        // the child has gone.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        mIn = in[1];
        mOut = out[0];
        mErr = err[0];
        // A write to a child that has already ended then fails with an error that send can report,
        // instead of killing the whole test process. The setting holds for the process, not just
        // for this object.
        signal(SIGPIPE, SIG_IGN);
    }
    // Closing the input first lets a waiting child reach its end, so that finish can return. If
    // the test has already called finish, mPid is -1 and the child is not waited for twice.
    ~PreviewPeer() {
        closeInput();
        if (mPid > 0) finish();
        close(mOut);
        close(mErr);
    }
    // A failed ASSERT leaves just this method, which has to return void for it; the calling test
    // goes on.
    void send(const std::string& bytes) { ASSERT_EQ(write(mIn, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void closeInput() {
        if (mIn >= 0) close(mIn);
        mIn = -1;
    }
    /// Waits (up to a generous guard) for one more byte on standard output.
    std::string readReply() {
        // The guard is 120000 ms, two minutes. Timeout, closed pipe and read error all give an
        // empty string, so a caller comparing with a dot fails on each of them.
        pollfd p{mOut, POLLIN, 0};
        if (poll(&p, 1, 120000) <= 0) return "";
        char c = 0;
        return read(mOut, &c, 1) == 1 ? std::string(1, c) : std::string();
    }
    /// Waits for the end; returns the exit code, with the rest of both outputs.
    int finish() {
        // Both outputs are read to their end before waitpid, since a child blocked on a full pipe
        // would never exit.
        mRestOut = drain(mOut);
        mErrText = drain(mErr);
        int status = 0;
        waitpid(mPid, &status, 0);
        mPid = -1;
        // A child killed by a signal gives 128 plus the signal number, as shells do: signal 11
        // becomes 139.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string restOfOutput() const { return mRestOut; }
    std::string errors() const { return mErrText; }

private:
    static std::string drain(int fd) {
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof(buf))) > 0) s.append(buf, std::size_t(n));
        return s;
    }
    pid_t mPid = -1;
    int mIn = -1, mOut = -1, mErr = -1;
    std::string mRestOut, mErrText;
};

const std::string RED_MATERIAL = "<material class=\"Native\"><diffuse>0.8 0.1 0.1</diffuse></material>";

struct ImageInfo {
    int width = 0, height = 0, channels = 0;
};

// An unreadable file gives zeros, which no expected size matches.
ImageInfo imageInfo(const std::filesystem::path& p) {
    auto in = OIIO::ImageInput::open(p.string());
    if (!in) return {};
    const auto& spec = in->spec();
    return {spec.width, spec.height, spec.nchannels};
}

// Adds no terminator, so the caller chooses between a NUL byte and the end of input. A quality of
// 0.1 is written as 0.100000.
std::string request(float quality, int w, int h, const std::string& file, const std::string& body) {
    return std::to_string(quality) + " " + std::to_string(w) + " " + std::to_string(h) + " " + file + "\n" + body;
}

} // namespace

// Several requests in one session; each is answered with one "." before the next is sent, which
// catches a reply that waits in a buffer.
TEST(MtlPreviewProgram, AnswersEachRequestBeforeTheNext) {
    TempDir dir;
    PreviewPeer peer(dir.path);
    // The NUL is built by count because a string made from the literal "\0" would be empty.
    peer.send(request(0.1f, 32, 24, "a.png", RED_MATERIAL) + std::string(1, '\0'));
    EXPECT_EQ(peer.readReply(), ".");
    peer.send(request(0.1f, 16, 16, "b.exr", RED_MATERIAL) + std::string(1, '\0'));
    EXPECT_EQ(peer.readReply(), ".");
    // The last request ends with the input instead of a NUL. With a NUL, the program would expect
    // another request and exit with 1.
    peer.send(request(0.1f, 20, 10, "c.jpg", RED_MATERIAL));
    peer.closeInput();
    EXPECT_EQ(peer.readReply(), ".");
    EXPECT_EQ(peer.finish(), 0) << peer.errors();
    EXPECT_EQ(peer.restOfOutput(), "");
    EXPECT_EQ(peer.errors(), "");
    struct Expect {
        const char* file;
        int width, height;
    };
    for (const Expect& e : {Expect{"a.png", 32, 24}, Expect{"b.exr", 16, 16}, Expect{"c.jpg", 20, 10}}) {
        const ImageInfo info = imageInfo(dir / e.file);
        EXPECT_EQ(info.width, e.width) << e.file;
        EXPECT_EQ(info.height, e.height) << e.file;
    }
}

TEST(MtlPreviewProgram, FailuresAndEndOfInput) {
    struct Case {
        const char* name;
        std::string input;
        int exitCode;
        std::string out;      // exact standard output
        std::string errStart; // standard error starts with this ("" = empty)
    };
    const std::string nul(1, '\0');
    // Where out holds a dot, the first request was answered before the failure, so an error does
    // not take back earlier replies. In the reference case the first material must not be visible
    // to the second request.
    const Case cases[] = {
        {"empty input", "", 1, "", "ERROR: Wrong stdin input"},
        {"word for resolutionX", "0.5 wide 48 a.png\n" + RED_MATERIAL, 1, "", "ERROR: Wrong stdin input"},
        {"NUL then end of input", request(0.1f, 8, 8, "a.png", RED_MATERIAL) + nul, 1, ".", "ERROR: Wrong stdin input"},
        {"empty body", request(0.1f, 8, 8, "a.png", "") + nul, 1, "", "ERROR: "},
        {"reference across requests",
         request(0.1f, 8, 8, "a.png", RED_MATERIAL) + nul +
             request(0.1f, 8, 8, "b.png", "<material class=\"reference\">0</material>"),
         1, ".", "ERROR: "},
        {"no positive size", request(0.1f, 0, 8, "a.png", RED_MATERIAL), 1, "", "ERROR: Invalid preview resolution"},
        {"unwritable file", request(0.1f, 8, 8, "missing-dir/a.png", RED_MATERIAL), 1, "", "ERROR: "},
        {"file name only", "0.5 8 8 a.png", 1, "", "ERROR: Wrong stdin input"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        halvet_test::ProcessOptions o;
        o.workingDirectory = dir.path.string();
        o.stdinText = c.input;
        const auto r = halvet_test::runProcess(PROGRAM, {"-mtlPreview"}, o);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << c.name << ": " << r.err;
        // The error has no line end.
        EXPECT_TRUE(r.err.empty() || r.err.back() != '\n') << c.name;
    }
}

TEST(MtlPreviewProgram, MessagesNameStdinAndUtf8FileNames) {
    TempDir dir;
    halvet_test::ProcessOptions o;
    o.workingDirectory = dir.path.string();
    o.stdinText = request(0.1f, 8, 8, "a.png", "<material class=\"Native\">");
    auto r = halvet_test::runProcess(PROGRAM, {"-mtlPreview"}, o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ERROR: Fatal error in mtl-XML file: 'STDIN': Input XML is not well formed");

    // A non-ASCII output name reaches the file system as the same UTF-8 bytes.
    const std::string name = "vorschau-\xc3\xa4.png";
    // The bytes c3 a4 are spelled out so that the name does not depend on the encoding of this
    // source file.
    o.stdinText = request(0.1f, 8, 8, name, RED_MATERIAL);
    r = halvet_test::runProcess(PROGRAM, {"-mtlPreview"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / name));
}

TEST(MtlPreviewProgram, HeaderFieldsAndBodiesAreBounded) {
    // The program stops reading at the first error; the rest of a long input meets a closed pipe.
    signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char* name;
        std::string input;
        int exitCode;
        std::string out;
        std::string errStart;
    };
    // The two endless fields are 1 MiB without a separator, and the long body is 64 MiB plus one
    // byte, just past the limit.
    const Case cases[] = {
        {"endless quality", "1" + std::string(std::size_t(1) << 20, '7'), 1, "", "ERROR: Wrong stdin input"},
        {"endless file name", "0.5 8 8 " + std::string(std::size_t(1) << 20, 'a'), 1, "", "ERROR: Wrong stdin input"},
        {"material text over the limit", request(0.1f, 8, 8, "a.png", std::string((std::size_t(64) << 20) + 1, ' ')), 1,
         "", "ERROR: The material text of a preview request is longer than 64 MiB"},
        // Within the limits, fields read as stream extraction reads them: any white space between them.
        {"spaced header", "  0.5 \n\t 8   8\n\n a.png\n" + RED_MATERIAL, 0, ".", ""},
        // "8x" gives 8, and the word after it is "x": the output's name, which has no image format.
        {"number run into the next field", "0.5 8 8x a.png\n" + RED_MATERIAL, 1, "", "ERROR: Cannot save image 'x'"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        halvet_test::ProcessOptions o;
        o.workingDirectory = dir.path.string();
        o.stdinText = c.input;
        const auto r = halvet_test::runProcess(PROGRAM, {"-mtlPreview"}, o);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << c.name << ": " << r.err.substr(0, 200);
    }
}
