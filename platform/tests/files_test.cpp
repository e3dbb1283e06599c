#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "testsupport/faults.h"
#include "testsupport/testsupport.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

size_t CountFiles(const fs::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

TEST(Files, AtomicFileReplacesOnlyOnCommit) {
    testsupport::ScratchDir dir;
    auto target = dir / "out.txt";
    testsupport::WriteFile(target, "old");
    {
        AtomicFile f(target);
        ASSERT_TRUE(f.Open()) << f.Error();
        f.Write("new ");
        f.Printf("%d", 42);
        EXPECT_EQ(testsupport::ReadFile(target), "old");
        // Abandoned: the old file stays and no temporary is left.
    }
    EXPECT_EQ(testsupport::ReadFile(target), "old");
    EXPECT_EQ(CountFiles(dir.path()), 1u);

    AtomicFile f(target);
    ASSERT_TRUE(f.Open());
    f.Write("new ");
    f.Printf("%d", 42);
    ASSERT_TRUE(f.Commit()) << f.Error();
    EXPECT_EQ(testsupport::ReadFile(target), "new 42");
    EXPECT_EQ(CountFiles(dir.path()), 1u);
}

TEST(Files, FailuresAreReported) {
    testsupport::ScratchDir dir;
    std::string err;
    EXPECT_FALSE(WriteFileAtomic(dir / "missing" / "x.txt", "data", &err));
    EXPECT_NE(err.find("x.txt"), std::string::npos) << err;

    // A folder is no output: refused at once, nothing created.
    auto busy = dir / "busy";
    fs::create_directories(busy / "inside");
    AtomicFile f(busy);
    EXPECT_FALSE(f.Open());
    EXPECT_NE(f.Error().find("busy: it is a folder"), std::string::npos) << f.Error();
    EXPECT_EQ(CountFiles(dir.path()), 1u);
    EXPECT_TRUE(fs::is_directory(busy / "inside"));

    // The rename fails when the target became a folder with files in it
    // after the temporary was made: the commit reports it and the temporary
    // goes away.
    auto late = dir / "late";
    AtomicFile g(late);
    ASSERT_TRUE(g.Open()) << g.Error();
    g.Write("data");
    fs::create_directories(late / "inside");
    EXPECT_FALSE(g.Commit());
    EXPECT_NE(g.Error().find("cannot replace"), std::string::npos) << g.Error();
    EXPECT_EQ(CountFiles(dir.path()), 2u);
    EXPECT_TRUE(fs::is_directory(late / "inside"));

    EXPECT_FALSE(ReadWholeFile(dir / "nope", &err).has_value());
    EXPECT_NE(err.find("nope"), std::string::npos);
}

TEST(Files, TempFiles) {
    testsupport::ScratchDir dir;
    fs::path kept;
    {
        TempFile t("pre", ".sfx", dir.path());
        ASSERT_TRUE(t.valid());
        EXPECT_EQ(t.path().parent_path(), dir.path());
        EXPECT_EQ(t.path().filename().string().rfind("pre", 0), 0u);
        EXPECT_EQ(t.path().extension(), ".sfx");
        struct stat st {};
        ASSERT_EQ(::stat(t.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
        kept = t.path();
    }
    EXPECT_FALSE(fs::exists(kept));
    TempFile a("x", "", dir.path()), b("x", "", dir.path());
    EXPECT_NE(a.path(), b.path());
    fs::path released = a.Release();
    EXPECT_TRUE(fs::exists(released));
}

// An unnamed temporary file leaves no name behind, is private to the user
// and reads back what was written; a folder that does not exist is an error
// naming it.
TEST(Files, UnnamedTempFile) {
    testsupport::ScratchDir dir;
    std::string error;
    int fd = OpenUnnamedTempFile(dir.path(), "pre", ".sfx", &error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(CountFiles(dir.path()), 0u);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    char back[4] = {};
    ASSERT_EQ(::pread(fd, back, 3, 0), 3);
    EXPECT_STREQ(back, "abc");
    ::close(fd);
    EXPECT_EQ(OpenUnnamedTempFile(dir / "missing", "pre", "", &error), -1);
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

// ---- what the target is decides how it is written ----

// A symbolic link is followed: its target gets the new contents (and keeps
// its permissions), the link stays a link, also when it dangles.
TEST(Files, SymbolicLinksAreFollowed) {
    testsupport::ScratchDir dir;
    fs::create_directories(dir / "real");
    testsupport::WriteFile(dir / "real" / "settings", "old");
    ::chmod((dir / "real" / "settings").c_str(), 0640);
    fs::create_symlink("real/settings", dir / "link");   // relative
    fs::create_symlink(dir / "link", dir / "chain");     // a link to a link
    fs::create_symlink("real/later", dir / "dangling");  // target not there yet
    struct Case {
        const char* name;
        const char* real;
    } cases[] = {{"link", "real/settings"}, {"chain", "real/settings"}, {"dangling", "real/later"}};
    for (const auto& c : cases) {
        std::string err;
        ASSERT_TRUE(WriteFileAtomic(dir / c.name, std::string("new via ") + c.name, &err)) << err;
        EXPECT_TRUE(fs::is_symlink(dir / c.name)) << c.name;
        EXPECT_EQ(testsupport::ReadFile(dir / c.real), std::string("new via ") + c.name);
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir / "real" / "settings").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(testsupport::LeftoverTemporaries(dir.path()).empty());
    // A loop of links is refused.
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    std::string err;
    EXPECT_FALSE(WriteFileAtomic(dir / "loop1", "x", &err));
    EXPECT_NE(err.find("loop1"), std::string::npos) << err;
}

// A FIFO is written into, not replaced by a regular file.
TEST(Files, FifoIsWrittenDirectly) {
    testsupport::ScratchDir dir;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] {
        int fd = ::open(fifo.c_str(), O_RDONLY);
        char buf[256];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
        if (fd >= 0) ::close(fd);
    });
    AtomicFile f(fifo);
    const bool opened = f.Open();
    EXPECT_TRUE(opened) << f.Error();
    EXPECT_TRUE(f.IsDirect());
    f.Write("through the fifo\n");
    EXPECT_TRUE(f.Commit()) << f.Error();
    if (!opened) {  // let the reader go
        int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0) ::close(fd);
    }
    reader.join();
    EXPECT_EQ(got, "through the fifo\n");
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(CountFiles(dir.path()), 1u);
}

// Run in a child process by the tests below.
TEST(FilesChild, Act) {
    const char* what = std::getenv("HDL_FILES_CHILD");
    const char* path = std::getenv("HDL_FILES_CHILD_PATH");
    if (!what || !path) GTEST_SKIP() << "run by the Files tests only";
    const std::string mode = what;
    if (mode == "write") {
        std::string err;
        ASSERT_TRUE(WriteFileAtomic(path, "written through standard output\n", &err)) << err;
        return;
    }
    // Leave temporaries of every kind, then end by the signal.
    AtomicFile f(path);
    ASSERT_TRUE(f.Open()) << f.Error();
    f.Write(std::string(100000, 'x'));
    ASSERT_TRUE(f.Flush());
    OutputSet set;
    AtomicFile* g = set.Open(std::string(path) + ".second");
    ASSERT_NE(g, nullptr) << set.Error();
    g->Write("staged");
    TempFile t("child", ".tmp", fs::path(path).parent_path());
    ASSERT_TRUE(t.valid());
    std::fflush(stdout);
    ::raise(mode == "int" ? SIGINT : mode == "hup" ? SIGHUP : SIGTERM);
    ADD_FAILURE() << "still running after the signal";
}

testsupport::CommandResult RunChild(const std::string& what, const fs::path& path) {
    testsupport::RunOptions o;
    o.environment = {"HDL_FILES_CHILD=" + what, "HDL_FILES_CHILD_PATH=" + path.string()};
    return testsupport::Run({"/proc/self/exe", "--gtest_filter=FilesChild.Act"}, o);
}

// A path that leads to one of the process's own descriptors (as /dev/stdout
// does) is written through it: here a link in the scratch folder to
// /proc/self/fd/1, which is a pipe to this test.
TEST(Files, StandardOutputThroughALink) {
    testsupport::ScratchDir dir;
    fs::create_symlink("/proc/self/fd/1", dir / "stdout");
    const auto r = RunChild("write", dir / "stdout");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("written through standard output\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_symlink(dir / "stdout"));
    EXPECT_EQ(CountFiles(dir.path()), 1u);
}

// SIGINT, SIGTERM and SIGHUP remove the temporaries of the run and still end
// the process by the signal.
TEST(Files, SignalsRemoveTemporaries) {
    for (const char* sig : {"int", "term", "hup"}) {
        testsupport::ScratchDir dir;
        testsupport::WriteFile(dir / "out", "old");
        const auto r = RunChild(sig, dir / "out");
        const int expected = std::string(sig) == "int" ? SIGINT : std::string(sig) == "hup" ? SIGHUP : SIGTERM;
        EXPECT_EQ(r.exitCode, 128 + expected) << sig << "\n" << r.out << r.err;
        EXPECT_EQ(testsupport::ReadFile(dir / "out"), "old");
        EXPECT_EQ(CountFiles(dir.path()), 1u) << sig;
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename(), "out") << sig << ": left " << e.path();
    }
}

// ---- inputs are never outputs ----

TEST(Files, SameFileByDeviceAndInode) {
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "in", "input");
    testsupport::WriteFile(dir / "other", "input");
    fs::create_hard_link(dir / "in", dir / "hard");
    fs::create_symlink("in", dir / "soft");
    EXPECT_TRUE(SameFile(dir / "in", dir / "hard"));
    EXPECT_TRUE(SameFile(dir / "soft", dir / "in"));
    EXPECT_TRUE(SameFile(dir / "in", dir.path() / "." / "in"));
    EXPECT_FALSE(SameFile(dir / "in", dir / "other"));
    EXPECT_FALSE(SameFile(dir / "in", dir / "missing"));
    auto refusal = InputRefusal(dir / "hard", dir / "in");
    ASSERT_TRUE(refusal.has_value());
    EXPECT_NE(refusal->find("it is the input file"), std::string::npos) << *refusal;

    OutputSet set;
    set.AddInput(dir / "in");
    EXPECT_EQ(set.Open(dir / "soft"), nullptr);
    EXPECT_NE(set.Error().find("it is the input file"), std::string::npos) << set.Error();
    EXPECT_NE(set.Open(dir / "new"), nullptr) << set.Error();
    set.Abandon();
    EXPECT_EQ(testsupport::ReadFile(dir / "in"), "input");
}

// ---- several outputs, all or none ----

TEST(Files, OutputSetPutsAllInPlaceOrNone) {
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "a", "old a");
    testsupport::WriteFile(dir / "c", "old c");
    const testsupport::FolderState before = testsupport::ReadFolder(dir.path());
    auto fill = [&](OutputSet& set) {
        for (const char* name : {"a", "b", "c"}) {
            AtomicFile* f = set.Open(dir / name);
            ASSERT_NE(f, nullptr) << set.Error();
            f->Write(std::string("new ") + name);
        }
    };
    {
        // Written but not committed: nothing changes but the hidden
        // temporaries, and those go with the set.
        OutputSet set;
        fill(set);
        testsupport::FolderState now = testsupport::ReadFolder(dir.path());
        EXPECT_EQ(testsupport::LeftoverTemporaries(dir.path()).size(), 3u);
        std::erase_if(now, [](const auto& e) { return e.first[0] == '.'; });
        EXPECT_EQ(now, before);
    }
    EXPECT_EQ(testsupport::ReadFolder(dir.path()), before);
    {
        // The last file cannot be written: none is put in place.
        OutputSet set;
        fill(set);
        SetWriteFaultAfter(0);
        set.Open(dir / "d")->Write("new d");
        SetWriteFaultAfter(std::nullopt);
        EXPECT_FALSE(set.Commit());
        EXPECT_NE(set.Error().find("No space left on device"), std::string::npos) << set.Error();
        EXPECT_EQ(testsupport::ReadFolder(dir.path()), before);
    }
    {
        // The second rename fails (its target turned into a folder): the
        // first is undone, the new file is removed again.
        OutputSet set;
        fill(set);
        fs::create_directories(dir / "b" / "inside");
        EXPECT_FALSE(set.Commit());
        EXPECT_NE(set.Error().find("cannot replace"), std::string::npos) << set.Error();
        fs::remove_all(dir / "b");
        EXPECT_EQ(testsupport::ReadFolder(dir.path()), before);
        EXPECT_TRUE(testsupport::LeftoverTemporaries(dir.path()).empty());
    }
    {
        OutputSet set;
        fill(set);
        ASSERT_TRUE(set.Commit()) << set.Error();
        const testsupport::FolderState after{{"a", "new a"}, {"b", "new b"}, {"c", "new c"}};
        EXPECT_EQ(testsupport::ReadFolder(dir.path()), after);
        EXPECT_EQ(CountFiles(dir.path()), 3u);
    }
}

// The fault-injection limit: a write that crosses it fails as on a full disk,
// and the old file stays.
TEST(Files, WriteFaultLimit) {
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "out", "old");
    for (uint64_t limit : {0, 1, 10, 11}) {
        SetWriteFaultAfter(limit);
        AtomicFile f(dir / "out");
        ASSERT_TRUE(f.Open());
        const bool wrote = f.Write("hello ") && f.Write("world");
        const bool committed = f.Commit();
        SetWriteFaultAfter(std::nullopt);
        if (limit < 11) {
            EXPECT_FALSE(wrote) << limit;
            EXPECT_FALSE(committed) << limit;
            EXPECT_EQ(f.ErrorNumber(), ENOSPC);
            EXPECT_NE(f.Error().find("write error on"), std::string::npos) << f.Error();
            EXPECT_EQ(testsupport::ReadFile(dir / "out"), "old");
        } else {
            EXPECT_TRUE(committed) << f.Error();
            EXPECT_EQ(testsupport::ReadFile(dir / "out"), "hello world");
        }
        EXPECT_EQ(CountFiles(dir.path()), 1u);
    }
}

// A file this process may not write is refused, not replaced (root may
// write anything, so this only shows for other users).
TEST(Files, ReadOnlyFileIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    testsupport::ScratchDir dir;
    testsupport::WriteFile(dir / "ro", "keep");
    ::chmod((dir / "ro").c_str(), 0444);
    std::string err;
    EXPECT_FALSE(WriteFileAtomic(dir / "ro", "new", &err));
    EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
    EXPECT_EQ(testsupport::ReadFile(dir / "ro"), "keep");
}

TEST(Files, ReadWholeFileReasons) {
    testsupport::ScratchDir dir;
    // Both readers: a copy in a string, and a file's view (which reads
    // what it cannot map as ReadWholeFile does).
    using Reader = std::optional<std::string> (*)(const fs::path&, std::string*);
    const Reader readers[] = {
        [](const fs::path& f, std::string* e) { return ReadWholeFile(f, e); },
        [](const fs::path& f, std::string* e) -> std::optional<std::string> {
            FileView v;
            if (!v.Open(f, e)) return std::nullopt;
            return std::string(v.Text());
        },
    };
    std::string text(200000, 'q');
    for (size_t i = 0; i < text.size(); i += 997) text[i] = static_cast<char>('a' + i % 26);
    testsupport::WriteFile(dir / "f", text);
    testsupport::WriteFile(dir / "empty", "");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (Reader read : readers) {
        std::string err;
        EXPECT_FALSE(read(dir.path(), &err).has_value());
        EXPECT_NE(err.find("it is a folder"), std::string::npos) << err;
        EXPECT_FALSE(read(dir / "none", &err).has_value());
        EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
        auto data = read(dir / "f", &err);
        ASSERT_TRUE(data.has_value()) << err;
        EXPECT_EQ(*data, text);
        data = read(dir / "empty", &err);
        ASSERT_TRUE(data.has_value()) << err;
        EXPECT_EQ(*data, "");
        // A pipe tells no size: the buffer grows past its first 64 KiB.
        std::thread writer([&] { testsupport::WriteFile(dir / "pipe", text); });
        data = read(dir / "pipe", &err);
        writer.join();
        ASSERT_TRUE(data.has_value()) << err;
        EXPECT_EQ(*data, text);
    }
}

// A file's view: a regular file mapped, its text followed by a zero byte
// (also when it fills its last page exactly), the view movable; an empty
// file, a folder and a missing file as ReadWholeFile answers them.
TEST(Files, FileViewMapsAndReads) {
    testsupport::ScratchDir dir;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    for (size_t size : {size_t(1), size_t(200000), 3 * page}) {
        std::string text(size, 'q');
        text.back() = 'z';
        testsupport::WriteFile(dir / "f", text);
        FileView v;
        std::string err;
        ASSERT_TRUE(v.Open(dir / "f", &err)) << err;
        EXPECT_TRUE(v.Mapped());
        EXPECT_EQ(v.Text(), text) << size;
        EXPECT_EQ(v.Text().data()[size], '\0') << size;
        FileView moved(std::move(v));
        EXPECT_TRUE(v.Text().empty());
        EXPECT_EQ(moved.Text(), text);
        v = std::move(moved);
        EXPECT_EQ(v.Text(), text);
    }
    testsupport::WriteFile(dir / "empty", "");
    FileView v;
    std::string err;
    ASSERT_TRUE(v.Open(dir / "empty", &err)) << err;
    EXPECT_FALSE(v.Mapped());
    EXPECT_TRUE(v.Text().empty());
    EXPECT_FALSE(v.Open(dir.path(), &err));
    EXPECT_NE(err.find("it is a folder"), std::string::npos) << err;
    EXPECT_FALSE(v.Open(dir / "none", &err));
    EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
    EXPECT_TRUE(v.Text().empty());
}

// Pages given back: the whole pages of the range go (and no others), the
// answer is where they end, and the text reads the same after, whether the
// pages came with the mapping or as read; a text read into memory gives
// nothing back.
TEST(Files, FileViewGivesPagesBack) {
    testsupport::ScratchDir dir;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    std::string text(10 * page + 100, 'q');
    for (size_t i = 0; i < text.size(); i += 333) text[i] = static_cast<char>('a' + i % 26);
    testsupport::WriteFile(dir / "f", text);
    // Which of the view's pages the process has mapped (the page table's
    // present bit: the system's cache keeps the file's pages either way).
    auto resident = [&](const FileView& v) {
        const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const auto first = reinterpret_cast<uintptr_t>(v.Text().data()) / page;
        std::string o;
        for (size_t k = 0; k < 11; ++k) {
            uint64_t entry = 0;
            EXPECT_EQ(::pread(fd, &entry, sizeof entry, static_cast<off_t>((first + k) * sizeof entry)),
                      static_cast<ssize_t>(sizeof entry));
            o += (entry >> 63) ? '1' : '0';
        }
        ::close(fd);
        return o;
    };
    struct Case {
        size_t from, to, answer;
        const char* resident;
    };
    const Case cases[] = {
        {0, page, page, "01111111111"},
        {0, page - 1, 0, "11111111111"},            // no whole page
        {1, 3 * page, 3 * page, "10011111111"},      // the first page is not whole
        {2 * page, 5 * page + 7, 5 * page, "11000111111"},
        {9 * page, 100 * page, 10 * page, "11111111101"},  // the part past the text's last whole page stays
        {4 * page, 4 * page, 4 * page, "11111111111"},
    };
    // A view whose pages come as they are read has none mapped before the
    // text is read, all of them after, and gives them back alike.
    for (const FileView::Pages pages : {FileView::Pages::Whole, FileView::Pages::AsRead}) {
        for (const Case& c : cases) {
            FileView v;
            std::string err;
            ASSERT_TRUE(v.Open(dir / "f", &err, pages)) << err;
            if (pages == FileView::Pages::AsRead) {
                ASSERT_EQ(resident(v), "00000000000");
                ASSERT_EQ(v.Text(), text);
            }
            ASSERT_EQ(resident(v), "11111111111");
            EXPECT_EQ(v.GiveBack(c.from, c.to), c.answer) << c.from << " " << c.to;
            EXPECT_EQ(resident(v), c.resident) << c.from << " " << c.to;
            EXPECT_EQ(v.Text(), text) << c.from << " " << c.to;
        }
    }
    testsupport::WriteFile(dir / "empty", "");
    FileView empty;
    ASSERT_TRUE(empty.Open(dir / "empty"));
    EXPECT_EQ(empty.GiveBack(0, 100), 0u);
    EXPECT_TRUE(empty.Text().empty());
}

}  // namespace
