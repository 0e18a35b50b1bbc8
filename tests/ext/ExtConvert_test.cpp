// Character-set conversion: code-page names, string and file conversion to
// UTF-8 through the conversion library, and where the programs find it.
#include "ext/ExtConvert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <dlfcn.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ext/ExtErrors.h"
#include "ext/ExtGuards.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;

std::string Read(const std::string& path) { return testsupport::ReadFile(path).value_or("<missing>"); }

std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

TEST(ExtConvertNames, AliasesResolveToCanonicalNames) {
  struct Case {
    const char* name;
    int code;
    const char* canonical;
  } cases[] = {
      {"we8iso8859p1", 6, "ISO-8859-1"}, {"ISO-2022-JP", 21, "CP932"}, {"euc-jp", 21, "CP932"},
      {"850", 6, "ISO-8859-1"},          {"866", 10, "ISO-8859-5"},   {"1251", 10, "ISO-8859-5"},
      {"8859_1", 6, "ISO-8859-1"},       {"ibm-eucCN", 23, "EUC-CN"}, {"ZHS16GBK", 23, "EUC-CN"},
      {"KO16MSWIN949", 24, "CP949"},     {"big5", 22, "BIG5"},        {"37", 25, "CP037"},
      {"ISO8859F", 19, "ISO-8859-15"},   {"57391", 19, "ISO-8859-15"}, {"ISO_8859_16", 20, "ISO-8859-16"},
  };
  EnvironmentVariableGuard forced(kForceDefaultCodePageVariable);
  ASSERT_TRUE(forced.Set("NOT-IN-TABLE", nullptr));
  for (const Case& c : cases) {
    EXPECT_EQ(CodePageFromName(c.name), c.code) << c.name;
    EXPECT_EQ(ResolveCodePage(0, c.name), c.canonical) << c.name;
  }
  for (const char* unknown : {"UTF8", "UTF-8", "", "LX_UTF8", "ISO-8859-12"}) {
    EXPECT_EQ(CodePageFromName(unknown), 0) << unknown;
  }
  EXPECT_EQ(CodePageFromName(nullptr), 0);
  // A code with a name wins over the given name.
  EXPECT_EQ(ResolveCodePage(25, "we8iso8859p1"), "CP037");
  int found = -1;
  EXPECT_EQ(CodePageName(16, &found), "ISO-8859-11");
  EXPECT_EQ(found, 1);
  EXPECT_EQ(CodePageName(5, &found), "NOT-IN-TABLE");
  EXPECT_EQ(found, 0);
  EXPECT_TRUE(IsUtf8Name("lx_utf8"));
  EXPECT_FALSE(IsUtf8Name("UTF-8"));
  EXPECT_FALSE(IsUtf8Name(nullptr));
}

TEST(ExtConvertNames, SystemDefaultComesFromTheEnvironmentAtEveryUse) {
  EnvironmentVariableGuard forced(kForceDefaultCodePageVariable);
  ASSERT_TRUE(forced.Set("1252", nullptr));
  EXPECT_EQ(ResolveCodePage(0, "unknown"), "ISO-8859-1");
  EXPECT_EQ(ResolveCodePage(4, nullptr), "ISO-8859-1");
  ASSERT_TRUE(forced.Set("KOI8-R", nullptr));
  EXPECT_EQ(ResolveCodePage(0, "unknown"), "KOI8-R");
  EXPECT_EQ(GetDefaultCodePage(), "KOI8-R");
  ASSERT_TRUE(forced.Unset(nullptr));
  EnvironmentVariableGuard all("LC_ALL");
  ASSERT_TRUE(all.Set("C", nullptr));
  EXPECT_EQ(GetDefaultCodePage(), "ANSI_X3.4-1968");
}

TEST(ExtConvertString, ConvertsIntoTheCallersBuffer) {
  ExtError error;
  char out[16];
  ASSERT_TRUE(ConvertStringToUtf8(6, "caf\xe9", out, sizeof out, &error)) << error.message;
  EXPECT_STREQ(out, "caf\xc3\xa9");
  ASSERT_TRUE(ConvertStringToUtf8(25, "\xc1\x5a", out, sizeof out, &error));  // EBCDIC "A!"
  EXPECT_STREQ(out, "A!");
  ASSERT_TRUE(ConvertStringToUtf8(6, "", out, sizeof out, &error));
  EXPECT_STREQ(out, "");
  ASSERT_TRUE(ConvertStringToUtf8(6, nullptr, out, sizeof out, &error));
  EXPECT_STREQ(out, "");
  // Codes 1 to 3 take the data as it is (3: ASCII only).
  ASSERT_TRUE(ConvertStringToUtf8(1, "caf\xc3\xa9", out, sizeof out, &error));
  EXPECT_STREQ(out, "caf\xc3\xa9");
  ASSERT_TRUE(ConvertStringToUtf8(3, "caf\xc3\xa9", out, sizeof out, &error));
  EXPECT_STREQ(out, "caf");

  // "\xe9\xe9" becomes four bytes: a buffer of four keeps three and the
  // terminator; a buffer of three is too small.
  char four[4];
  ASSERT_TRUE(ConvertStringToUtf8(6, "\xe9\xe9", four, sizeof four, &error));
  EXPECT_STREQ(four, "\xc3\xa9\xc3");
  char three[3];
  EXPECT_FALSE(ConvertStringToUtf8(6, "\xe9\xe9", three, sizeof three, &error));
  EXPECT_EQ(error.code, E2BIG);
  EXPECT_STREQ(error.context, "ConvertStringToUtf8");

  // A byte that is no character of the code page.
  EXPECT_FALSE(ConvertStringToUtf8(21, "\x81", out, sizeof out, &error));
  EXPECT_EQ(error.code, EINVAL);
  ASSERT_TRUE(ConvertStringToUtf8(21, "\x82\xa0", out, sizeof out, &error)) << "the cached converter recovers";
  EXPECT_STREQ(out, "\xe3\x81\x82");
}

TEST(ExtConvertString, WideCharacters) {
  ExtError error;
  char out[16];
  const char ucs2le[] = {'A', 0, '\xe9', 0};
  ASSERT_TRUE(ConvertStringWideCharToUtf8(kWideUcs2LittleEndian, ucs2le, 2, out, sizeof out, &error))
      << error.message;
  EXPECT_STREQ(out, "A\xc3\xa9");
  const char ucs2be[] = {0, 'A', 0, '\xe9'};
  ASSERT_TRUE(ConvertStringWideCharToUtf8(kWideUcs2BigEndian, ucs2be, 2, out, sizeof out, &error));
  EXPECT_STREQ(out, "A\xc3\xa9");
  const char16_t native[] = {u'A', u'\x00e9'};
  ASSERT_TRUE(ConvertStringWideCharToUtf8(kWideUcs2Internal, native, 2, out, sizeof out, &error));
  EXPECT_STREQ(out, "A\xc3\xa9");
  const wchar_t wide[] = L"A\x20ac";
  ASSERT_TRUE(ConvertStringWideCharToUtf8(kWideWcharT, wide, 2, out, sizeof out, &error));
  EXPECT_STREQ(out, "A\xe2\x82\xac");
  EXPECT_FALSE(ConvertStringWideCharToUtf8(7, wide, 2, out, sizeof out, &error));
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.context, "ConvertStringWideCharToUtf8");
}

TEST(ExtConvertFile, ConvertsInPlaceAndToTargets) {
  TempDir dir;
  ExtError error;
  std::string latin = dir / "latin.txt";
  testsupport::WriteFile(latin, "caf\xe9\nna\xefve");
  ASSERT_TRUE(ConvertFileToUtf8(nullptr, 6, latin.c_str(), latin.c_str(), &error)) << error.message;
  // 0xE9 becomes C3 A9; the last line gets its line feed.
  EXPECT_EQ(Read(latin), "caf\xc3\xa9\nna\xc3\xafve\n");
  EXPECT_EQ(Entries(dir.path()).size(), 1u) << "no temporary file stays behind";

  // The code page from the name when the code has none.
  std::string greek = dir / "greek.txt";
  std::string out = dir / "sub\\out.txt";
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  testsupport::WriteFile(greek, "\xe1\xe2\n");
  ASSERT_TRUE(ConvertFileToUtf8("EL8ISO8859P7", 0, greek.c_str(), out.c_str(), &error)) << error.message;
  EXPECT_EQ(Read(dir / "sub/out.txt"), "\xce\xb1\xce\xb2\n");
  EXPECT_EQ(Read(greek), "\xe1\xe2\n");

  // A replaced target keeps its mode.
  ASSERT_EQ(chmod(greek.c_str(), 0640), 0);
  ASSERT_TRUE(ConvertFileToUtf8(nullptr, 12, greek.c_str(), greek.c_str(), &error));
  struct stat info;
  ASSERT_EQ(stat(greek.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(ExtConvertFile, CopyCodesFilterOrLeaveTheFile) {
  TempDir dir;
  ExtError error;
  std::string source = dir / "data.txt";
  const std::string content = "a\tb\x01\xc3\xa9\nlast";
  struct Case {
    int code;
    const char* name;
    std::string expected;
  } cases[] = {
      {1, nullptr, "a\tb\x01\xc3\xa9\nlast\n"},
      {2, nullptr, "a\tb\nlast\n"},
      {3, nullptr, "a\tb\x01\nlast\n"},
      {6, "LX_UTF8", "a\tb\x01\xc3\xa9\nlast\n"},
  };
  for (const Case& c : cases) {
    testsupport::WriteFile(source, content);
    std::string target = dir / "target.txt";
    ASSERT_TRUE(ConvertFileToUtf8(c.name, c.code, source.c_str(), target.c_str(), &error)) << c.code;
    EXPECT_EQ(Read(target), c.expected) << c.code;
  }
  // Code 1 onto the file itself changes nothing, not even the inode.
  testsupport::WriteFile(source, content);
  struct stat before;
  ASSERT_EQ(stat(source.c_str(), &before), 0);
  ASSERT_TRUE(ConvertFileToUtf8(nullptr, 1, source.c_str(), source.c_str(), &error));
  struct stat after;
  ASSERT_EQ(stat(source.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(Read(source), content);
  // Code 3 onto itself filters in place.
  ASSERT_TRUE(ConvertFileToUtf8(nullptr, 3, source.c_str(), source.c_str(), &error));
  EXPECT_EQ(Read(source), "a\tb\x01\nlast\n");
}

TEST(ExtConvertFile, FailuresLeaveSourceAndTargetAlone) {
  TempDir dir;
  ExtError error;
  // An invalid sequence far into the file: nothing of the half-done result
  // may replace the source.
  std::string source = dir / "sjis.txt";
  std::string content(3 * kConvertReadSize, 'a');
  content += "\x82\xa0\xff\xff tail";
  testsupport::WriteFile(source, content);
  EXPECT_FALSE(ConvertFileToUtf8(nullptr, 21, source.c_str(), source.c_str(), &error));
  EXPECT_EQ(error.code, EILSEQ);
  EXPECT_STREQ(error.context, "ConvertFileToUtf8");
  EXPECT_EQ(Read(source), content);
  EXPECT_EQ(Entries(dir.path()).size(), 1u);

  // A sequence cut by the end of the file.
  testsupport::WriteFile(source, "ok \x82");
  EXPECT_FALSE(ConvertFileToUtf8(nullptr, 21, source.c_str(), source.c_str(), &error));
  EXPECT_EQ(error.code, EINVAL);
  EXPECT_EQ(Read(source), "ok \x82");

  // An unknown code page, a missing source, a pipe in place of the source.
  EnvironmentVariableGuard forced(kForceDefaultCodePageVariable);
  ASSERT_TRUE(forced.Set("NO-SUCH-CODE-PAGE", nullptr));
  EXPECT_FALSE(ConvertFileToUtf8("whatever", 0, source.c_str(), nullptr, &error));
  EXPECT_EQ(error.code, EINVAL);
  EXPECT_FALSE(ConvertFileToUtf8(nullptr, 6, (dir / "missing").c_str(), nullptr, &error));
  EXPECT_EQ(error.code, ENOENT);
  std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ConvertFileToUtf8(nullptr, 6, fifo.c_str(), nullptr, &error));
  EXPECT_STREQ(error.message, "not a regular file");
  // An empty target name.
  EXPECT_FALSE(ConvertFileToUtf8(nullptr, 6, source.c_str(), "", &error));
  EXPECT_EQ(error.code, ENOENT);
}

TEST(ExtConvertFile, MultibyteSequencesAcrossReadPieces) {
  TempDir dir;
  ExtError error;
  // Two-byte characters placed so that one of them straddles every piece
  // boundary of the reader.
  std::string content(kConvertReadSize - 1, 'x');
  std::string expected = content;
  for (int i = 0; i < 3; ++i) {
    content += "\x82\xa0";
    expected += "\xe3\x81\x82";
    content += std::string(kConvertReadSize - 2, 'y');
    expected += std::string(kConvertReadSize - 2, 'y');
  }
  content += "\n";
  expected += "\n";
  std::string source = dir / "sjis.txt";
  testsupport::WriteFile(source, content);
  ASSERT_TRUE(ConvertFileToUtf8("JA16SJIS", 0, source.c_str(), source.c_str(), &error)) << error.message;
  EXPECT_TRUE(Read(source) == expected);
}

TEST(ExtConvertFile, WideCharacterFiles) {
  TempDir dir;
  ExtError error;
  std::string source = dir / "wide.txt";
  std::string target = dir / "out.txt";
  const char bytes[] = {'\xff', '\xfe', 'h', 0, '\xe9', 0, '\n', 0};  // little-endian mark first
  testsupport::WriteFile(source, std::string(bytes, sizeof bytes));
  ASSERT_TRUE(ConvertFileWideCharToUtf8(kWideUcs2LittleEndian, source.c_str(), target.c_str(), &error))
      << error.message;
  EXPECT_EQ(Read(target), "h\xc3\xa9\n");
  EXPECT_FALSE(ConvertFileWideCharToUtf8(-1, source.c_str(), target.c_str(), &error));
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.context, "ConvertFileWideCharToUtf8");
}

// The programs find the library beside themselves wherever they are
// installed; without it only the conversions that need it fail.
TEST(ExtConvertLibrary, FoundBesideTheProgramInACopiedTree) {
  TempDir dir;
  const std::string built = OMBREL_BINARY_DIR;
  std::string input = dir / "latin.txt";
  testsupport::WriteFile(input, "\xe9\n");
  std::string bin = dir / "install/bin";
  ASSERT_EQ(system(("mkdir -p '" + bin + "' && cp '" + built + "/convert_probe' '" + bin + "/'").c_str()), 0);

  // Without the library: code 6 fails with the loader's message, code 1 works.
  auto without = testsupport::RunProgram(bin + "/convert_probe", {"6", input});
  EXPECT_EQ(without.status, 1);
  EXPECT_EQ(without.err,
            "-1|libiconv-64: cannot open shared object file: No such file or directory|"
            "Error loading shared library libiconv-64\n");
  auto copied = testsupport::RunProgram(bin + "/convert_probe", {"1", input});
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(copied.out, "\xe9\n");

  // A library of that name without the entry points: the symbol's failure.
  Dl_info math;
  ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cos)), &math), 0);
  ASSERT_EQ(system(("cp '" + std::string(math.dli_fname) + "' '" + bin + "/libiconv-64'").c_str()), 0);
  auto symbols = testsupport::RunProgram(bin + "/convert_probe", {"6", input});
  EXPECT_EQ(symbols.status, 1);
  EXPECT_TRUE(testsupport::MatchesRegex(symbols.err, "-1\\|.*undefined symbol: libiconv_open\\|"
                                                     "Error loading symbol of library libiconv-64\n"))
      << symbols.err;

  // With the library copied beside it (and an empty library path, as the
  // programs run): found through the program's own run path.
  ASSERT_EQ(system(("cp '" + built + "/libiconv-64' '" + bin + "/'").c_str()), 0);
  testsupport::RunOptions options;
  options.env["LD_LIBRARY_PATH"] = "";
  options.cwd = dir.path();
  auto with = testsupport::RunProgram(bin + "/convert_probe", {"6", input}, options);
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, "\xc3\xa9\n");
}

TEST(ExtConvertLibrary, LoadsOnceWithItsEntryPoints) {
  ExtError error;
  ASSERT_TRUE(LoadIconv(&error)) << error.context;
  ASSERT_TRUE(LoadIconv(&error));
  EXPECT_EQ(error.code, 0);
}

}  // namespace
