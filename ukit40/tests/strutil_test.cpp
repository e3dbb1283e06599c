/*
 * Checks the helpers around the scanner: text conversion, file names, folders and temporary files,
 * environment and profile values, starting processes and reporting file errors. File tests work in
 * a scratch folder and compare what is on disk with what the call returned. Resource tables, the
 * message box handler and environment variables are shared by the whole process, so the tests that
 * change them also reset them. Without a handler, a message box text goes to the journal, where a
 * capture sink reads it.
 */
#include <ukit40/archive.h>
#include <ukit40/strutil.h>

#include <journal/journal.h>
#include <platform/profile.h>
#include <platform/strtable.h>
#include <testsupport/testsupport.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace ukit;
namespace fs = std::filesystem;

TEST(TextHelpers, SlashifyAndCarriageReturns) {
    const std::string raw = "say \"hi\"\nnext";
    const std::string s = UkitSlashify(raw);
    EXPECT_EQ(s, "say \\\"hi\\\"\\nnext");
    EXPECT_EQ(UkitUnslashify(s), raw);
    // Unslashify drops the backslash and keeps the next character, so \t gives the letter t and
    // not a tab. A doubled backslash gives one, and a lone one at the end disappears.
    EXPECT_EQ(UkitUnslashify("a\\tb\\\\c\\"), "atb\\c");
    EXPECT_EQ(UkitAddCR("a\nb\n"), "a\r\nb\r\n");
    // The last carriage return goes too, although no line feed follows it.
    EXPECT_EQ(UkitRemoveCR("a\r\nb\r"), "a\nb");
    EXPECT_EQ(UkitUniqueNumber().size(), 8u);
}

TEST(TextHelpers, NextLabel) {
    // Only the digits at the end count up: a1b2 becomes a1b3, and x99 grows to x100. A name
    // without such digits gets a 1, and an empty one becomes noname.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"", "noname"}, {"U12", "U13"},   {"abc", "abc1"}, {"7", "8"},
                 {"U09", "U10"}, {"a1b2", "a1b3"}, {"x99", "x100"}};
    for (const auto& c : cases) EXPECT_EQ(UkitNextLabel(c.in), c.out) << c.in;
}

TEST(TextHelpers, WideToAnsi) {
    // The result is in Windows-1252: the euro sign becomes the single byte 0x80, e-acute keeps its
    // value 0xE9, and the Chinese character, which has no place there, becomes a question mark.
    const char16_t text[] = {u'A', 0x20AC, 0xE9, 0x4E2D, 0};
    EXPECT_EQ(UkitW2AHelper(text), "A\x80\xe9?");
    EXPECT_EQ(UkitW2AHelper(u""), "");
    EXPECT_EQ(UkitW2AHelper(nullptr), "");
}

TEST(TextHelpers, ResourceStrings) {
    static const plat::StringTable table{{100, "Value %d of %s"}, {101, "plain"}};
    // An unknown id gives an empty string and no error, both before a table is added and for id
    // 999 afterwards.
    EXPECT_EQ(FormatResString(100, 3, "x"), "");
    AddResourceTable(&table);
    EXPECT_EQ(FormatResString(100, 3, "x"), "Value 3 of x");
    EXPECT_EQ(LoadResString(101), "plain");
    EXPECT_EQ(FormatResString(999), "");
    RemoveResourceTable(&table);
    EXPECT_EQ(LoadResString(101), "");
}

TEST(TextHelpers, ResetLibraryState) {
    static const plat::StringTable table{{7, "seven"}};
    AddResourceTable(&table);
    int calls = 0;
    SetMessageBoxHandler([&](const std::string&, const std::string&, uint32_t) { return ++calls; });
    // The reset must drop both the table and the handler. The handler refers to the local variable
    // calls, so it must not outlive this test; with it gone, the message lands in the sink and
    // calls stays 0.
    ResetLibraryState();
    EXPECT_EQ(LoadResString(7), "");
    journal::CaptureSink sink;
    journal::ScopedSink scoped(&sink);
    UkitMessageBox("after reset");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(sink.Texts().size(), 1u);
}

TEST(KFileName, Parts) {
    KFileName f("C:\\dir\\name.ext");
    EXPECT_EQ(f.GetNameAndExtension(), "name.ext");
    EXPECT_EQ(f.GetName(), "name");
    EXPECT_EQ(f.GetExtension(), "ext");
    EXPECT_EQ(f.GetRoot(), "C:\\");
    // SetExtension changes the object, so each call starts from the result of the one before. The
    // dot in the argument is optional, and an empty extension removes the dot from the name as
    // well.
    EXPECT_EQ(f.SetExtension("txt"), "C:\\dir\\name.txt");
    EXPECT_EQ(f.SetExtension(".vhd"), "C:\\dir\\name.vhd");
    EXPECT_EQ(f.SetExtension(""), "C:\\dir\\name");
    EXPECT_EQ(KFileName("a/b.c/name.").GetExtension(), "");
    // A dot in a folder name does not start an extension, so the next line appends .x instead of
    // replacing part of b.c.
    EXPECT_EQ(KFileName("a/b.c/name").GetExtension(), "");
    EXPECT_EQ(KFileName("a/b.c/name").SetExtension("x"), "a/b.c/name.x");
    EXPECT_EQ(KFileName("archive.tar.gz").GetName(), "archive.tar");
    EXPECT_EQ(KFileName("x:y").GetNameAndExtension(), "y");
    EXPECT_EQ(KFileName("plain").GetNameAndExtension(), "plain");
    // The root of a network path includes the share. Where no full root can be found, as with a
    // server alone or a relative name, the whole text comes back.
    EXPECT_EQ(KFileName("\\\\server\\share\\dir\\f").GetRoot(), "\\\\server\\share\\");
    EXPECT_EQ(KFileName("\\\\server").GetRoot(), "\\\\server");
    EXPECT_EQ(KFileName("/home/u/f").GetRoot(), "/");
    EXPECT_EQ(KFileName("rel").GetRoot(), "rel");
    KFileName g("old/dir/file.vhd");
    // The missing separator is added, and one already there is not doubled. An empty path leaves
    // the bare name.
    EXPECT_EQ(g.SetPath("/new"), "/new/file.vhd");
    EXPECT_EQ(g.SetPath("/other/"), "/other/file.vhd");
    EXPECT_EQ(g.SetPath(""), "file.vhd");
    EXPECT_EQ(ForceExtension("a/b.vhd", "v"), "a/b.v");
    EXPECT_STREQ(NameWithExtension("a\\b/c.d"), "c.d");
}

TEST(KFileName, FullPathAndFolders) {
    testsupport::ScratchDir dir;
    const std::string d = dir.path().string();
    // The folder sub is not created here, yet the path with .. in it still resolves.
    KFileName f(d + "/sub/../file.txt");
    EXPECT_EQ(f.GetFullPath(), d + "/file.txt");
    EXPECT_EQ(f.GetPath(), d + "/");
    EXPECT_EQ(KFileName(d + "\\x\\y.z").GetPath(), d + "/x/");
    EXPECT_EQ(KFileName(d + "/file.txt").InPath(d.c_str()), 1);
    EXPECT_EQ(KFileName(d + "/file.txt").InPath((d + "/").c_str()), 1);
    // Only the folder that directly holds the file counts, not one further up.
    EXPECT_EQ(KFileName(d + "/sub/file.txt").InPath(d.c_str()), 0);
    EXPECT_EQ(SameDirectory((d + "/a").c_str(), (d + "/b").c_str()), 1);
    EXPECT_EQ(SameDirectory((d + "/x/a").c_str(), (d + "/b").c_str()), 0);
    const std::string cwd = UkitGetCurrentDirectory();
    EXPECT_EQ(cwd, fs::current_path().string());
    EXPECT_EQ(KFileName("rel.txt").GetFullPath(), cwd + "/rel.txt");
}

TEST(KFileName, Abbreviate) {
    const KFileName f("C:\\alpha\\beta\\gamma\\name.txt");
    EXPECT_EQ(f.Abbreviate(100, 1), "C:\\alpha\\beta\\gamma\\name.txt");
    // The whole path has 28 characters. At 27 the ellipsis replaces beta, which gives exactly 27;
    // at 26 gamma has to go too, which leaves 21 characters. That is the shortest ellipsis form,
    // so it serves every width from 26 down to 21.
    EXPECT_EQ(f.Abbreviate(27, 1), "C:\\alpha\\...\\gamma\\name.txt");
    EXPECT_EQ(f.Abbreviate(26, 1), "C:\\alpha\\...\\name.txt");
    EXPECT_EQ(f.Abbreviate(21, 1), "C:\\alpha\\...\\name.txt");
    EXPECT_EQ(f.Abbreviate(20, 1), "");  // even the name alone does not fit the form
    EXPECT_EQ(f.Abbreviate(19, 1), "name.txt");
    EXPECT_EQ(f.Abbreviate(15, 1), "name.txt");
    EXPECT_EQ(f.Abbreviate(3, 1), "name.txt");
    EXPECT_EQ(f.Abbreviate(3, 0), "");
    const KFileName u("/home/user/projects/deep/file.vhd");
    EXPECT_EQ(u.Abbreviate(25, 1), "/home/.../deep/file.vhd");
}

// The text at every width where it changes and just above: the name
// alone, the ellipsis form, and nothing, with and without atLeastName.
// The class library keeps the drive or share and the first folder, and
// writes the ellipsis with the path's own separator.
TEST(KFileName, AbbreviatedAtEachWidthThatChangesTheText) {
    // One below the shortest ellipsis form, or below the whole path where no such form helps, both
    // columns are empty; from two below, the name alone appears. Without atLeastName the name
    // lasts down to one less than its own length: name.txt has 8 characters and is still given at
    // 7 but not at 6. With atLeastName it is given at any smaller width.
    struct Row {
        const char* path;
        int maximum;
        const char* withName;  // atLeastName 1
        const char* without;   // atLeastName 0
    } rows[] = {
        {"C:\\alpha\\beta\\gamma\\name.txt", 28, "C:\\alpha\\beta\\gamma\\name.txt", "C:\\alpha\\beta\\gamma\\name.txt"},
        {"C:\\alpha\\beta\\gamma\\name.txt", 27, "C:\\alpha\\...\\gamma\\name.txt", "C:\\alpha\\...\\gamma\\name.txt"},
        {"C:\\alpha\\beta\\gamma\\name.txt", 26, "C:\\alpha\\...\\name.txt", "C:\\alpha\\...\\name.txt"},
        {"C:\\alpha\\beta\\gamma\\name.txt", 21, "C:\\alpha\\...\\name.txt", "C:\\alpha\\...\\name.txt"},
        {"C:\\alpha\\beta\\gamma\\name.txt", 20, "", ""},
        {"C:\\alpha\\beta\\gamma\\name.txt", 19, "name.txt", "name.txt"},
        {"C:\\alpha\\beta\\gamma\\name.txt", 7, "name.txt", "name.txt"},
        {"C:\\alpha\\beta\\gamma\\name.txt", 6, "name.txt", ""},
        {"/home/user/projects/deep/file.vhd", 33, "/home/user/projects/deep/file.vhd", "/home/user/projects/deep/file.vhd"},
        {"/home/user/projects/deep/file.vhd", 32, "/home/.../projects/deep/file.vhd", "/home/.../projects/deep/file.vhd"},
        {"/home/user/projects/deep/file.vhd", 31, "/home/.../deep/file.vhd", "/home/.../deep/file.vhd"},
        {"/home/user/projects/deep/file.vhd", 23, "/home/.../deep/file.vhd", "/home/.../deep/file.vhd"},
        {"/home/user/projects/deep/file.vhd", 22, "/home/.../file.vhd", "/home/.../file.vhd"},
        {"/home/user/projects/deep/file.vhd", 18, "/home/.../file.vhd", "/home/.../file.vhd"},
        {"/home/user/projects/deep/file.vhd", 17, "", ""},
        {"/home/user/projects/deep/file.vhd", 16, "file.vhd", "file.vhd"},
        {"/home/user/projects/deep/file.vhd", 7, "file.vhd", "file.vhd"},
        {"/home/user/projects/deep/file.vhd", 6, "file.vhd", ""},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 34, "\\\\server\\share\\folder\\sub\\file.vhd", "\\\\server\\share\\folder\\sub\\file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 33, "\\\\server\\share\\...\\sub\\file.vhd", "\\\\server\\share\\...\\sub\\file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 31, "\\\\server\\share\\...\\sub\\file.vhd", "\\\\server\\share\\...\\sub\\file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 30, "\\\\server\\share\\...\\file.vhd", "\\\\server\\share\\...\\file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 27, "\\\\server\\share\\...\\file.vhd", "\\\\server\\share\\...\\file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 26, "", ""},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 25, "file.vhd", "file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 7, "file.vhd", "file.vhd"},
        {"\\\\server\\share\\folder\\sub\\file.vhd", 6, "file.vhd", ""},
        {"C:/work/lib/unit.elb", 20, "C:/work/lib/unit.elb", "C:/work/lib/unit.elb"},
        {"C:/work/lib/unit.elb", 19, "", ""},
        {"C:/work/lib/unit.elb", 18, "unit.elb", "unit.elb"},
        {"C:/work/lib/unit.elb", 7, "unit.elb", "unit.elb"},
        {"C:/work/lib/unit.elb", 6, "unit.elb", ""},
        {"ab\\cd\\ef\\gh\\x", 13, "ab\\cd\\ef\\gh\\x", "ab\\cd\\ef\\gh\\x"},
        {"ab\\cd\\ef\\gh\\x", 12, "ab\\cd\\...\\x", "ab\\cd\\...\\x"},
        {"ab\\cd\\ef\\gh\\x", 11, "ab\\cd\\...\\x", "ab\\cd\\...\\x"},
        {"ab\\cd\\ef\\gh\\x", 10, "", ""},
        {"ab\\cd\\ef\\gh\\x", 9, "x", "x"},
        {"ab\\cd\\ef\\gh\\x", 0, "x", "x"},
        {"ab\\cd\\ef\\gh\\x", -1, "x", ""},
        {"C:\\one\\two\\", 11, "C:\\one\\two\\", "C:\\one\\two\\"},
        {"C:\\one\\two\\", 10, "", ""},
        {"relative/dir/file.v", 19, "relative/dir/file.v", "relative/dir/file.v"},
        {"relative/dir/file.v", 18, "", ""},
        {"relative/dir/file.v", 17, "file.v", "file.v"},
        {"relative/dir/file.v", 5, "file.v", "file.v"},
        {"relative/dir/file.v", 4, "file.v", ""},
        {"C:file.txt", 10, "C:file.txt", "C:file.txt"},
        {"C:file.txt", 9, "file.txt", "file.txt"},
        {"C:file.txt", 7, "file.txt", "file.txt"},
        {"C:file.txt", 6, "file.txt", ""},
        {"/a/b", 4, "/a/b", "/a/b"},
        {"/a/b", 3, "b", "b"},
        {"/a/b", 0, "b", "b"},
        {"/a/b", -1, "b", ""},
        {"", 0, "", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(KFileName(r.path).Abbreviate(r.maximum, 1), r.withName) << r.path << " in " << r.maximum;
        EXPECT_EQ(KFileName(r.path).Abbreviate(r.maximum, 0), r.without) << r.path << " in " << r.maximum;
    }
}

TEST(Files, CreateDirTree) {
    testsupport::ScratchDir dir;
    const std::string base = dir.path().string();
    const std::string deep = base + "/a/b\\c";
    EXPECT_EQ(CreateDirTree(deep.c_str()), 1);
    EXPECT_TRUE(fs::is_directory(base + "/a/b/c"));
    // A folder that already exists counts as success, with either separator at the end.
    EXPECT_EQ(CreateDirTree((base + "/a/b/c/").c_str()), 1);
    EXPECT_EQ(CreateDirTree((base + "/a\\").c_str()), 1);
    EXPECT_EQ(CreateDirTree(""), 0);
    EXPECT_EQ(CreateDirTree(nullptr), 0);
    // A plain file in the middle of the path makes the call fail.
    testsupport::WriteFile(dir / "file", "x");
    EXPECT_EQ(CreateDirTree((base + "/file/sub").c_str()), 0);
}

TEST(Files, CreateTempPathAndLastModified) {
    testsupport::ScratchDir dir;
    const char* old = std::getenv("TMPDIR");
    // The value is copied because a later setenv may invalidate the pointer from getenv. The
    // pointer itself is still tested at the end, to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    char buf[kMaxPath];
    EXPECT_EQ(CreateTempPath(buf, "ukitprefix"), 1);
    EXPECT_TRUE(fs::exists(buf));
    EXPECT_EQ(fs::path(buf).parent_path(), dir.path());
    // The file name starts with the first three letters of the given prefix.
    EXPECT_EQ(fs::path(buf).filename().string().substr(0, 3), "uki");
    EXPECT_GT(UkitLastModified(buf), 0);
    // A temporary folder whose names do not fit 260 characters fails and
    // leaves no file behind.
    const fs::path longDir = dir.path() / std::string(200, 'd') / std::string(60, 'e');
    // The two names alone take 261 characters with their separator, which is already over the
    // limit. They are split because common file systems allow no more than 255 bytes in one name.
    fs::create_directories(longDir);
    setenv("TMPDIR", longDir.c_str(), 1);
    EXPECT_EQ(CreateTempPath(buf, "x"), 0);
    EXPECT_TRUE(fs::is_empty(longDir));
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(UkitLastModified((dir.path() / "missing").c_str()), 0);
}

TEST(Environment, CappedAt511) {
    setenv("UKIT_TEST_VAR", std::string(511, 'v').c_str(), 1);
    EXPECT_EQ(GetEnvironmentVariableA("UKIT_TEST_VAR").size(), 511u);
    // A value over 511 characters comes back empty and is not cut short. The profile reader tested
    // below differs: it cuts a value of 600 characters to 511.
    setenv("UKIT_TEST_VAR", std::string(600, 'v').c_str(), 1);
    EXPECT_EQ(GetEnvironmentVariableA("UKIT_TEST_VAR"), "");
    unsetenv("UKIT_TEST_VAR");
    EXPECT_EQ(GetEnvironmentVariableA("UKIT_TEST_VAR"), "");
    EXPECT_EQ(GetEnvironmentVariableA(nullptr), "");
}

TEST(Profiles, ValuesAndKeys) {
    testsupport::ScratchDir dir;
    const std::string ini = (dir / "t.ini").string();
    testsupport::WriteFile(ini, "[S]\nalpha=1\nBeta = two\n; note\nlong=" + std::string(600, 'L') + "\n[T]\nx=y\n");
    // The lookup asks for beta while the file says Beta, so case does not matter, and the blanks
    // around the equals sign are not part of the value.
    EXPECT_EQ(GetPrivateProfileStringA("S", "beta", "d", ini.c_str()), "two");
    EXPECT_EQ(GetPrivateProfileStringA("S", "none", "d", ini.c_str()), "d");
    EXPECT_EQ(GetPrivateProfileStringA("S", "long", "", ini.c_str()).size(), 511u);
    std::vector<std::string> keys{"stale"};
    // The old entry must go, the comment line is no key, and the names keep the order and case
    // they have in the file.
    UkitGetProfileKeys("S", keys, ini.c_str());
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "Beta", "long"}));
    UkitGetProfileKeys("missing", keys, ini.c_str());
    EXPECT_TRUE(keys.empty());
}

TEST(Processes, CommandLineSplit) {
    // Backslashes are special only before a quote. Two of them give one backslash and the quote
    // still opens or closes a quoted part, so a\\"b c" becomes a\b c; a single one makes the quote
    // a literal character. An empty pair of quotes is an argument of its own.
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" \"two words\" x", {"C:\\Program Files\\x.exe", "two words", "x"}},
        {"p a\\\\\"b c\" d", {"p", "a\\b c", "d"}},
        {"p a\\\"b", {"p", "a\"b"}},
        {"p a\\b\\c", {"p", "a\\b\\c"}},
        {"p \"\"", {"p", ""}},
        {"  p\t x  ", {"p", "x"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(Processes, StartsWithoutShell) {
    testsupport::ScratchDir dir;
    pid_t pid = 0, thread = -1;
    // The argument with shell characters reaches the program unchanged.
    const std::string out = (dir / "out.txt").string();
    // The program started is itself sh, and the argument after its script becomes $0, which printf
    // writes to out.txt. Had the line gone through another shell first, $(touch pwned) would have
    // run and left the file pwned in the working folder.
    const std::string cmd = "sh -c \"printf '%s' \\\"$0\\\" > out.txt\" \"$(touch pwned);x\"";
    ASSERT_EQ(UkitCreateProcess(nullptr, cmd.c_str(), nullptr, dir.path().c_str(), 0, &pid, &thread), 1);
    EXPECT_EQ(thread, 0);
    int status = 0;
    // Waiting for the child makes sure that the output file is complete before it is read.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testsupport::ReadFile(out), "$(touch pwned);x");
    EXPECT_FALSE(fs::exists(dir / "pwned"));

    // An environment block replaces the environment.
    const char env[] = "UKIT_A=one\0UKIT_B=two\0";
    // Each entry in the block ends with a zero and one more zero ends the block; the literal's own
    // terminator supplies that last one.
    ASSERT_EQ(UkitCreateProcess("/bin/sh", "sh -c \"printf %s,%s \\\"$UKIT_A\\\" \\\"$UKIT_B\\\" > env.txt\"", env,
                                dir.path().c_str(), 0, &pid, nullptr),
              1);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(testsupport::ReadFile(dir / "env.txt"), "one,two");

    // A program that cannot be found is reported by the return value, so there is no child to wait
    // for.
    EXPECT_EQ(UkitCreateProcess(nullptr, "no-such-program-ukit40", nullptr, nullptr, 0, &pid, nullptr), 0);
    EXPECT_EQ(UkitCreateProcess(nullptr, "", nullptr, nullptr, 0, &pid, nullptr), 0);
}

TEST(Messages, FileExceptionReports) {
    std::vector<std::string> shown;
    auto previous = SetMessageBoxHandler([&](const std::string& text, const std::string&, uint32_t flags) {
        shown.push_back(text);
        EXPECT_EQ(flags & MB_ICONEXCLAMATION, MB_ICONEXCLAMATION);
        return 1;
    });
    struct Case {
        std::exception_ptr e;
        int saving;
        FileErrorPrompt id;
    };
    // Exceptions of different classes are held as exception_ptr so that one table can carry them
    // all.
    auto file = [](CFileException::Cause c) { return std::make_exception_ptr(CFileException(c, 0)); };
    auto arch = [](CArchiveException::Cause c) { return std::make_exception_ptr(CArchiveException(c)); };
    // Access and hardware errors depend on whether the file was being saved, while a bad path or a
    // bad format gives the same prompt either way. An exception of an unrelated class counts as a
    // read or write error.
    const Case cases[] = {
        {file(CFileException::fileNotFound), 0, AFX_IDP_FAILED_INVALID_PATH},
        {file(CFileException::badPath), 1, AFX_IDP_FAILED_INVALID_PATH},
        {file(CFileException::accessDenied), 0, AFX_IDP_FAILED_ACCESS_READ},
        {file(CFileException::accessDenied), 1, AFX_IDP_FAILED_ACCESS_WRITE},
        {file(CFileException::diskFull), 1, AFX_IDP_FAILED_DISK_FULL},
        {file(CFileException::hardIO), 0, AFX_IDP_FAILED_IO_ERROR_READ},
        {file(CFileException::hardIO), 1, AFX_IDP_FAILED_IO_ERROR_WRITE},
        {arch(CArchiveException::endOfFile), 0, AFX_IDP_FAILED_INVALID_FORMAT},
        {arch(CArchiveException::badSchema), 1, AFX_IDP_FAILED_INVALID_FORMAT},
        {arch(CArchiveException::genericException), 1, AFX_IDP_FAILED_IO_ERROR_WRITE},
        {std::make_exception_ptr(std::runtime_error("x")), 0, AFX_IDP_FAILED_IO_ERROR_READ},
    };
    for (const auto& c : cases) {
        try {
            // Throwing again and catching by reference keeps the real class of the exception,
            // which decides the prompt.
            std::rethrow_exception(c.e);
        } catch (const std::exception& e) {
            EXPECT_EQ(UkitFileErrorPrompt(e, c.saving), c.id);
            UkitReportFileException("/some/dir/doc.sbw", e, c.saving);
        }
    }
    ASSERT_EQ(shown.size(), std::size(cases));
    // rfind from position 0 tests for a prefix: the text starts with the file name, without its
    // folders.
    for (const auto& s : shown) EXPECT_EQ(s.rfind("doc.sbw", 0), 0u) << s;
    // The handler refers to the local vector shown, so it has to be replaced before the test ends.
    // The log check below also needs the earlier state to be without a handler.
    SetMessageBoxHandler(previous);

    journal::CaptureSink sink;
    journal::ScopedSink scoped(&sink);
    UkitMessageBox("to the log");
    ASSERT_EQ(sink.Texts().size(), 1u);
    EXPECT_EQ(sink.Texts()[0], "to the log");
}
