/*
 * Checks a text writer that counts columns and lines, a reader that splits records into typed
 * tokens, and a loader for shared libraries. Text goes through scratch folders or in-memory
 * archives, so results can be compared character by character. The reader works in two steps:
 * NextRecord brings in a record, then NextToken and the Read calls take tokens from it in order.
 * The loader test puts in a message box handler that collects the texts, and restores the former
 * one at the end.
 */
#include <ukit40/strutil.h>
#include <ukit40/textfiles.h>

#include <platform/dynlib.h>
#include <testsupport/testsupport.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace ukit;
namespace fs = std::filesystem;

TEST(KOutFile, CountsColumnsAndLines) {
    testsupport::ScratchDir dir;
    const std::string path = (dir / "out.vhd").string();
    {
        // There is no Close in this block, so the end of the scope has to deliver the text before
        // ReadFile looks at it.
        KOutFile f(path.c_str(), 1);
        f << "a"
          << "\n"
          << "bc";
        EXPECT_EQ(f.Column(), 2);
        EXPECT_EQ(f.Line(), 2);
        f.SetIndent(2);
        f << indent << int32_t(-42) << " " << CPoint(3, -4);
        EXPECT_EQ(f.Line(), 3);
        EXPECT_EQ(f.Column(), 2 + 3 + 1 + 4);
        f << indent;
        // mark_indent takes the current column as the new indent: two blanks and "x(" make 4, so
        // "y" lines up behind the bracket.
        f << "x(" << mark_indent;
        EXPECT_EQ(f.Indent(), 4);
        f << indent << "y";
        // Taking 10 from an indent of 4 stops at 0 and does not go negative.
        f.DecIndent(10);
        EXPECT_EQ(f.Indent(), 0);
    }
    EXPECT_EQ(testsupport::ReadFile(path), "a\nbc\n  -42 3,-4\n  x(\n    y");
}

TEST(KOutFile, ArchiveGetsCarriageReturns) {
    CArchive ar(CArchive::store);
    {
        // The archive gets CR LF for the one line feed, yet column and line count as they would
        // for a file.
        KOutFile f(ar);
        f << "a\nbc";
        EXPECT_EQ(f.Column(), 2);
        EXPECT_EQ(f.Line(), 2);
    }
    EXPECT_EQ(ar.Data(), "a\r\nbc");
}

TEST(KOutFile, FailuresThrowAndKeepTheOldFile) {
    testsupport::ScratchDir dir;
    const std::string missing = (dir / "no" / "such" / "x.txt").string();
    try {
        KOutFile f(missing.c_str(), 0);
        // Reached if the constructor did not throw. The open has to fail there, before anything is
        // written.
        FAIL() << "opened a file in a missing folder";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        EXPECT_NE(std::string(e.what()).find("x.txt"), std::string::npos);
    }
    // An exception while writing leaves the previous contents.
    const std::string path = (dir / "keep.txt").string();
    testsupport::WriteFile(path, "previous");
    try {
        KOutFile f(path.c_str(), 0);
        f << "partial";
        // The writer is destroyed by stack unwinding here and must drop its text, while the plain
        // end of scope in CountsColumnsAndLines keeps it. The destructor has to tell the two
        // apart.
        throw std::runtime_error("generator failed");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(testsupport::ReadFile(path), "previous");
    {
        KOutFile f(path.c_str(), 0);
        f << "new";
        // The destructor still runs after an explicit Close and must leave the finished file as it
        // is.
        f.Close();
    }
    EXPECT_EQ(testsupport::ReadFile(path), "new");
}

TEST(KInTokenFile, TokenKinds) {
    testsupport::ScratchDir dir;
    const std::string path = (dir / "tok.txt").string();
    testsupport::WriteFile(path, "12 \"x y\" 1,2 255,0,0 -3 abc \"q\\\"uote\"\n");
    KInTokenFile in(path.c_str());
    EXPECT_EQ(in.FileName(), "tok.txt");
    ASSERT_EQ(in.NextRecord(), 1);
    KToken t;
    ASSERT_EQ(in.NextToken(&t), 1);
    EXPECT_EQ(t.kind, KToken::kInt);
    EXPECT_EQ(t.intValue, 12);
    ASSERT_EQ(in.NextToken(&t), 1);
    EXPECT_EQ(t.kind, KToken::kString);
    EXPECT_STREQ(t.str, "x y");
    ASSERT_EQ(in.NextToken(&t), 1);
    EXPECT_EQ(t.kind, KToken::kPoint);
    EXPECT_EQ(t.point, CPoint(1, 2));
    ASSERT_EQ(in.NextToken(&t), 1);
    EXPECT_EQ(t.kind, KToken::kColor);
    EXPECT_EQ(t.color, RGB(255, 0, 0));
    // Red sits in the lowest byte of the colour value, so pure red is 0xFF.
    EXPECT_EQ(t.color, 0xFFu);
    // The Read calls and NextToken share one position in the record, so this goes on with the
    // fifth token.
    EXPECT_EQ(in.ReadInt(), -3);
    EXPECT_EQ(in.ReadString(), "abc");
    EXPECT_EQ(in.ReadString(), "q\\\"uote");  // the backslash stays in the text
    // At the end of a record NextToken answers 0, where the typed Read calls throw.
    EXPECT_EQ(in.NextToken(&t), 0);
    EXPECT_EQ(in.NextRecord(), 0);
}

TEST(KInTokenFile, BadTokensThrow) {
    // A token that begins like a number must be one to its end, so "12ab" throws while "abc" is a
    // plain string. Four parts are one more than a colour has, and 99999999999 is beyond the
    // 32-bit limit of 2147483647.
    struct Case {
        const char* record;
        bool bad;
    } cases[] = {
        {"12ab", true},   {"abc", false},        {"-", true},           {"1,2,3,4", true}, {"1,", true},
        {"\"open", true}, {"99999999999", true}, {"256,257,-1", false}, {"--1", true},
    };
    for (const auto& c : cases) {
        // The line end is added because an archive record without one throws CArchiveException
        // before any token is read.
        CArchive ar(std::string(c.record) + "\r\n", "t.txt");
        KInTokenFile in(ar);
        ASSERT_EQ(in.NextRecord(), 1);
        KToken t;
        if (c.bad) {
            EXPECT_THROW(in.NextToken(&t), KEBadLine) << c.record;
        } else {
            EXPECT_NO_THROW(in.NextToken(&t)) << c.record;
        }
    }
    CArchive ar(std::string("256,257,-1\r\n"), "");
    KInTokenFile in(ar);
    in.NextRecord();
    EXPECT_EQ(in.ReadColor(), RGB(0, 1, 255));  // each part taken modulo 256
    CArchive ar2(std::string("5 x\r\n"), "");
    KInTokenFile in2(ar2);
    in2.NextRecord();
    // A failed read uses up its token. If it did not, the ReadInt at the end would still find the
    // 5 and succeed.
    EXPECT_THROW(in2.ReadString(), KEBadLine);  // an int where a string is wanted
    EXPECT_THROW(in2.ReadPoint(), KEBadLine);
    EXPECT_THROW(in2.ReadInt(), KEBadLine);  // nothing left
}

TEST(KInTokenFile, ContinuationAndRecordLimit) {
    testsupport::ScratchDir dir;
    const std::string path = (dir / "lines.txt").string();
    testsupport::WriteFile(path, "1 2 \\\n3\n" + std::string(4093, 'a') + "\n" + std::string(4094, 'b') + "\nafter\n");
    KInTokenFile in(path.c_str());
    ASSERT_EQ(in.NextRecord(), 1);
    EXPECT_EQ(in.ReadInt(), 1);
    EXPECT_EQ(in.ReadInt(), 2);
    EXPECT_EQ(in.ReadInt(), 3);  // continued on the next line
    // LineCount counts lines of the file, not records: the first record spans two.
    EXPECT_EQ(in.LineCount(), 2);
    ASSERT_EQ(in.NextRecord(), 1);  // 4093 characters and the line feed fit
    EXPECT_EQ(in.ReadString().size(), 4093u);
    EXPECT_THROW(in.NextRecord(), KEBadLine);  // 4094 and the line feed do not
    // The overlong line is skipped as a whole. Otherwise the rest of the b's would come back as a
    // record of their own.
    ASSERT_EQ(in.NextRecord(), 1);             // reading goes on behind it
    EXPECT_EQ(in.ReadString(), "after");
    EXPECT_EQ(in.NextRecord(), 0);
}

TEST(KInTokenFile, CarriageReturnLineFeedFiles) {
    // Files written with CR LF line ends read as in text mode: a backslash
    // before CR LF continues the record, and the CR is not part of it.
    testsupport::ScratchDir dir;
    const std::string path = (dir / "crlf.txt").string();
    testsupport::WriteFile(path, "1 \\\r\n2\r\n" + std::string(4093, 'a') + "\r\nlone\rcr\r\n");
    KInTokenFile in(path.c_str());
    ASSERT_EQ(in.NextRecord(), 1);
    // The backslash turns into a blank, which gives two blanks after the 1, and the line feed
    // stays inside the record. Both separate tokens, so 1 and 2 do not run together as 12.
    EXPECT_STREQ(in.Record(), "1  \n2\n");
    EXPECT_EQ(in.ReadInt(), 1);
    EXPECT_EQ(in.ReadInt(), 2);
    // The length limit counts the line feed but not the carriage return, so this line is as long
    // as the longest one allowed in a plain LF file.
    ASSERT_EQ(in.NextRecord(), 1);  // 4093 characters and CR LF fit
    EXPECT_EQ(in.ReadString().size(), 4093u);
    ASSERT_EQ(in.NextRecord(), 1);
    EXPECT_STREQ(in.Record(), "lone\rcr\n");  // a CR alone stays
    EXPECT_EQ(in.NextRecord(), 0);
}

TEST(KInTokenFile, ArchiveLinesAndEnds) {
    CArchive ar(std::string("a b\r\nc\\\r\nd\r\n"), "dir/arch.dat");
    KInTokenFile in(ar);
    // The folder part of the archive's name is dropped.
    EXPECT_EQ(in.FileName(), "arch.dat");
    ASSERT_EQ(in.NextRecord(), 1);
    EXPECT_STREQ(in.Record(), "a b\n");
    ASSERT_EQ(in.NextRecord(), 1);
    EXPECT_EQ(in.ReadString(), "c");
    EXPECT_EQ(in.ReadString(), "d");
    EXPECT_EQ(in.NextRecord(), 0);
    CArchive cut(std::string("no line end"), "");
    KInTokenFile in2(cut);
    EXPECT_THROW(in2.NextRecord(), CArchiveException);
    EXPECT_THROW(KInTokenFile("/no/such/file/anywhere"), CFileException);
}

TEST(KDynamicLibrary, LoadsOnlyByPathOrOwnFolder) {
    std::vector<std::string> boxes;
    // The handler holds a reference to boxes, so it must be taken out again before boxes goes out
    // of scope.
    auto prev = SetMessageBoxHandler([&](const std::string& t, const std::string&, uint32_t) {
        boxes.push_back(t);
        return 1;
    });
    // The same missing library is tried with three flags: silent, with a message box, and with an
    // exception. In the first two the object is still constructed, and IsLoaded tells the outcome.
    KDynamicLibrary none("libukit40-missing.so", KDL_NOTHING);
    EXPECT_FALSE(none.IsLoaded());
    EXPECT_TRUE(boxes.empty());
    KDynamicLibrary shown("libukit40-missing.so", KDL_MESSAGE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Cannot find library file libukit40-missing.so");
    EXPECT_THROW(KDynamicLibrary("libukit40-missing.so", KDL_THROW), KELibraryNotFound);

    // A bare name is looked for beside the program only, never on the
    // search path: libm is on the search path but not in this folder.
    KDynamicLibrary bare("libm.so.6", KDL_NOTHING);
    EXPECT_FALSE(bare.IsLoaded());
    // Relative folders are refused.
    KDynamicLibrary rel("./libm.so.6", KDL_NOTHING);
    EXPECT_FALSE(rel.IsLoaded());
    // The reason for a refusal can be read from the object even when no message was asked for.
    EXPECT_FALSE(rel.LoadError().empty());

    // By absolute path it loads, and entry points resolve.
    std::string libm;
    // The last path that exists wins. Where none does, the parts that need a real library are
    // skipped.
    for (const char* p : {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6", "/lib64/libm.so.6",
                          "/usr/lib64/libm.so.6"})
        if (fs::exists(p)) libm = p;
    if (!libm.empty()) {
        KDynamicLibrary m(libm.c_str(), KDL_THROW);
        ASSERT_TRUE(m.IsLoaded());
        auto cosf = m.Get<double (*)(double)>("cos", KDL_THROW);
        ASSERT_NE(cosf, nullptr);
        EXPECT_DOUBLE_EQ(cosf(0.0), 1.0);
        EXPECT_EQ(m.GetProc("no_such_entry", KDL_NOTHING), nullptr);
        // Cleared so that the count below covers just the box from the next call.
        boxes.clear();
        EXPECT_EQ(m.GetProc("no_such_entry", KDL_MESSAGE), nullptr);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "Cannot find procedure entry no_such_entry in " + libm);
        EXPECT_THROW(m.GetProc("no_such_entry", KDL_THROW), KEProcNotFound);
    }

    // A library in the program's own folder loads by bare name.
    testsupport::ScratchDir dir;
    if (!libm.empty()) {
        fs::copy_file(libm, dir / "libcopy.so.6");
        // This constructor is given the folder to search, so a bare name is found there without
        // the search path.
        KDynamicLibrary fromFolder(dir.path(), "libcopy.so.6", KDL_NOTHING);
        EXPECT_TRUE(fromFolder.IsLoaded()) << fromFolder.LoadError();
        KDynamicLibrary escape(dir.path(), "../libcopy.so.6", KDL_NOTHING);
        EXPECT_FALSE(escape.IsLoaded());
    }
    SetMessageBoxHandler(prev);
}
