/*
 * Checks how a story's files are found, loaded, parsed and reported on. A test gets a Module from
 * init (a root folder and a main file) or from initWithoutRoot (text handed in with setSource),
 * then goes through loadSource, resolveIncludes and buildTree as far as it needs. Problems in the
 * story's text gather in the module's shared errors list, which the tests compare or print with
 * writeErrors; trouble with loading the main file itself comes back as an Error value. Fixture
 * folders serve the plain cases; temporary folders hold the FIFOs, links and long include chains.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "backend/bytecode.h"
#include "backend/pipeline.h"
#include "module/module.h"
#include "module/path.h"
#include "support/test_support.h"

namespace {

using module::Module;

// The trailing slash matters: tests append names such as "nested/main.qorl" directly.
const std::string kFixtures = std::string(MIRVEL_SOURCE_DIR) + "/tests/module/fixtures/";

// Brings a module to the point where its main file and includes are read but nothing is parsed;
// tests call buildTree themselves. Pass fixture = false when mainPath is already a full path. The
// result is null only when init fails, so callers assert on it first; a failed read marks the test
// as failed but still hands back the module.
std::unique_ptr<Module> load(const std::string& mainPath, bool fixture = true) {
  auto m = Module::init(fixture ? kFixtures + mainPath : mainPath);
  EXPECT_TRUE(m) << mainPath;
  if (!m) return nullptr;
  EXPECT_TRUE((*m)->main_file->loadSource());
  // Missing, circular or unreadable includes still count as success here: they are recorded in
  // errors, which the tests then read.
  EXPECT_TRUE((*m)->resolveIncludes());
  return std::move(*m);
}

// Keeps the module's own order, so one comparison checks load order and duplicates together.
std::vector<std::string> paths(const Module& m) {
  std::vector<std::string> out;
  for (const auto* f : m.files) out.emplace_back(f->path);
  return out;
}

// A flat copy of one error, so a whole list can be compared at once and printed readably when it
// differs. Severity, column and end token are left out; a test that cares about those must look at
// the error itself.
struct Diag {
  std::string file, message, note, help;
  std::uint64_t line;
  friend bool operator==(const Diag&, const Diag&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Diag& d) {
    return os << d.file << ":" << d.line << " " << d.message << " [note: " << d.note << "] [help: " << d.help << "]";
  }
};

// An absent note or help becomes "", so an expected "" cannot tell an absent text from an empty
// one.
std::vector<Diag> diags(const Module& m) {
  std::vector<Diag> out;
  for (const auto& e : m.errors) {
    out.push_back({std::string(e.file_path), e.message, e.note.value_or(""), e.help.value_or(""), e.token.line});
  }
  return out;
}

// Compared word for word, so a change to the module's wording has to be made here too.
constexpr const char* kCycleNote =
    "remove one of the include directives, or break the cycle by moving shared content into a third file";
constexpr const char* kMissingNote = "include paths are resolved relative to the file containing the directive";

TEST(Module, InitNeedsADirectoryPart) {
  EXPECT_EQ(Module::init("main.qorl").error(), Error::InvalidArgument);
  // The folder must exist but the file need not: LoadingAMissingOrFolderPathFails gets a module
  // for an absent file.
  EXPECT_EQ(Module::init(kFixtures + "no-such-dir/main.qorl").error(), Error::FileNotFound);
  auto m = Module::init(kFixtures + "nested/main.qorl");
  ASSERT_TRUE(m);
  // The root is the folder part without its final slash, and the main file's path is relative to
  // it, which is why its dir is ".".
  EXPECT_EQ((*m)->root_path, kFixtures + "nested");
  EXPECT_EQ((*m)->main_file->path, "main.qorl");
  EXPECT_EQ((*m)->main_file->name, "main.qorl");
  EXPECT_EQ((*m)->main_file->dir, ".");
  // init reads no text; the source stays unset until loadSource.
  EXPECT_FALSE((*m)->main_file->source);
}

// Name and dir are both taken from the path relative to the root, so chapters/two.qorl has the dir
// "chapters", not a full path.
TEST(Module, NestedIncludesLoadDepthFirst) {
  auto m = load("nested/main.qorl");
  ASSERT_TRUE(m);
  EXPECT_EQ(paths(*m), (std::vector<std::string>{"main.qorl", "chapters/one.qorl", "chapters/two.qorl"}));
  EXPECT_TRUE(m->errors.empty());
  const auto* two = m->files[2];
  EXPECT_EQ(two->name, "two.qorl");
  EXPECT_EQ(two->dir, "chapters");
  // Every file parses, the include statements find their loaded files, and
  // tokens carry their file's index.
  for (auto* f : m->files) EXPECT_TRUE(f->buildTree()) << f->path;
  EXPECT_TRUE(m->errors.empty());
  // The index is the file's position in files: main.qorl is 0, so two.qorl is 2.
  EXPECT_EQ(two->statements[0].token.file, 2u);
  EXPECT_EQ(m->files[1]->statements[0].kind(), frontend::ast::StatementKind::include_statement);
}

// c.qorl stands before b.qorl because it is loaded while a.qorl is being followed, and it is
// listed once.
TEST(Module, DiamondLoadsTheSharedFileOnce) {
  auto m = load("diamond/main.qorl");
  ASSERT_TRUE(m);
  EXPECT_EQ(paths(*m), (std::vector<std::string>{"main.qorl", "a.qorl", "c.qorl", "b.qorl"}));
  EXPECT_TRUE(m->errors.empty());
}

// The error belongs to the file whose directive closes the cycle, at that directive's line. The
// message shows bare names (one.qorl) while the error's path keeps the folder (chapters/one.qorl).
// self.qorl is still loaded after the first cycle was found.
TEST(Module, CircularIncludesAreReportedAndLoadingGoesOn) {
  auto m = load("circular/main.qorl");
  ASSERT_TRUE(m);
  EXPECT_EQ(paths(*m), (std::vector<std::string>{"main.qorl", "chapters/one.qorl", "self.qorl"}));
  EXPECT_EQ(diags(*m), (std::vector<Diag>{
                           {"chapters/one.qorl", "Circular include: main.qorl -> one.qorl -> main.qorl", kCycleNote,
                            "", 2},
                           {"self.qorl", "Circular include: self.qorl -> self.qorl", kCycleNote, "", 1},
                       }));
}

TEST(Module, MissingIncludesWithSuggestions) {
  auto m = load("missing/main.qorl");
  ASSERT_TRUE(m);
  // Includes that were not found keep their place in the list, in directive order and without a
  // source, so files[1] is onee.qorl. The good include, chapters/one.qorl, follows them as
  // files[4].
  EXPECT_EQ(paths(*m), (std::vector<std::string>{"main.qorl", "chapters/onee.qorl", "intro.qorl", "nowhere/x.qorl",
                                                 "chapters/one.qorl"}));
  EXPECT_EQ(diags(*m),
            (std::vector<Diag>{
                // The malformed directive is found by the scan, before any directive is followed.
                {"main.qorl", "'include' must be followed by a file path string", "", "", 4},
                {"main.qorl", "Include file 'onee.qorl' not found", kMissingNote,
                 "did you mean 'chapters/one.qorl'?", 1},
                // A name differing only in case is never suggested.
                {"main.qorl", "Include file 'intro.qorl' not found", kMissingNote, "", 2},
                {"main.qorl", "Include file 'x.qorl' not found", kMissingNote, "", 3},
            }));
  // The malformed directive's span ends at the number that stands where the path string should be.
  ASSERT_TRUE(m->errors[0].end_token);
  EXPECT_EQ(m->errors[0].end_token->type, frontend::token::TokenType::number);
  EXPECT_FALSE(m->files[1]->source);
  EXPECT_TRUE(m->files[4]->source);
}

// The path of a file above the root starts with "../" and is otherwise treated like the rest:
// loaded, listed and found again when the main file is parsed.
TEST(Module, IncludesMayLeaveTheRootFolder) {
  auto m = load("outside/story/main.qorl");
  ASSERT_TRUE(m);
  EXPECT_EQ(paths(*m), (std::vector<std::string>{"main.qorl", "../shared/common.qorl"}));
  EXPECT_TRUE(m->errors.empty());
  EXPECT_TRUE(m->files[1]->source);
  EXPECT_TRUE(m->main_file->buildTree());
}

TEST(Module, SyntaxErrorsKeepTheStatementsAroundThem) {
  auto m = load("errors/three.qorl");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->main_file->buildTree().error(), Error::ParserError);
  // A failed parse still counts as built, and the statements that could be read are kept beside
  // the one error.
  EXPECT_TRUE(m->main_file->tree_built);
  ASSERT_EQ(m->main_file->statements.size(), 2u);
  EXPECT_EQ(m->errors.size(), 1u);
  // A second load or build does nothing.
  EXPECT_TRUE(m->main_file->loadSource());
  // Success here comes from the tree being built already, not from the text being correct. A
  // caller that wants to know whether the text parsed must look at errors or at the first result.
  EXPECT_TRUE(m->main_file->buildTree());
  EXPECT_EQ(m->errors.size(), 1u);
}

// A raised cancel flag ends a parse at its next token, however long the text:
// a many-statement story stops at its first statement and a line of a
// million tags within that line; with the flag down both parse whole.
TEST(Module, ARaisedCancelFlagEndsTheParseAtItsNextToken) {
  std::string scenes;
  for (int i = 0; i < 100'000; ++i) scenes += "var v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  std::string tags = ":Mara: \"Hi\" ";
  for (int i = 0; i < 1'000'000; ++i) tags += "#t ";
  // The tagged line is one statement and this is the second, hence the 2 in the table below.
  tags += "\nvar after = 1\n";
  struct Case {
    const char* name;
    // A reference, so the long texts are not copied into the cases; both strings outlive the loop.
    const std::string& text;
    std::size_t statements;  // when parsed whole
  };
  for (const Case& c : {Case{"scenes", scenes, 100'000}, Case{"tags", tags, 2}}) {
    for (const bool raised : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (raised ? ", raised" : ", down"));
      // Declared before the module, and so destroyed after it, because the module holds a pointer
      // to the flag.
      const std::atomic<bool> cancel{raised};
      auto m = Module::initWithoutRoot();
      m->cancel = &cancel;
      // No file on disk is needed: the text is set directly, so loadSource is not called.
      auto file = m->addFileAtPath("");
      ASSERT_TRUE(file);
      (*file)->setSource(c.text);
      const auto built = (*file)->buildTree();
      if (!raised) {
        // Either result will do with the flag down; the statement count is what shows that the
        // whole text was read.
        EXPECT_TRUE(built || built.error() == Error::ParserError);
        EXPECT_EQ((*file)->statements.size(), c.statements);
        continue;
      }
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error(), Error::Cancelled);
      // A raised flag may leave one statement begun or finished, but not the 100,000 of the first
      // text.
      EXPECT_LE((*file)->statements.size(), 1u) << "the parse stopped at its next token";
    }
  }
}

TEST(Module, EmptyFileLoadsAndBuildsAnEmptyTree) {
  auto m = load("errors/empty.qorl");
  ASSERT_TRUE(m);
  // An empty file has a source of size 0, while a file that was not loaded has none; the assert
  // also guards the dereference below.
  ASSERT_TRUE(m->main_file->source);
  EXPECT_EQ(m->main_file->source->size(), 0u);
  EXPECT_TRUE(m->main_file->buildTree());
  EXPECT_TRUE(m->main_file->statements.empty());
  EXPECT_TRUE(m->errors.empty());
}

TEST(Module, LoadingAMissingOrFolderPathFails) {
  auto m = Module::init(kFixtures + "nested/absent.qorl");
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)->main_file->loadSource().error(), Error::FileNotFound);
  EXPECT_FALSE((*m)->main_file->source);
  // Adding a path does not look at what is on disk, so a folder is accepted here and refused by
  // loadSource.
  auto f = (*m)->addFileAtPath("chapters");
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)->loadSource().error(), Error::IsDir);
  // Adding the same path again gives back the same file object, not a second entry.
  EXPECT_EQ(*(*m)->addFileAtPath("chapters"), *f);
}

// An include that is a FIFO is refused at once (it never waits for a writer,
// and never loads as an empty text); the main file may be a pipe and is read
// to its end.
TEST(Module, AFifoIncludeIsRefusedAndAPipedMainFileIsReadToItsEnd) {
  testsupport::TempDir dir;
  const std::string fifo = dir / "pipe.qorl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    // main.qorl does not exist and is not loaded; the module is here just to give the FIFO the
    // role of an include.
    auto m = Module::init(dir / "main.qorl");
    ASSERT_TRUE(m);
    auto f = (*m)->addFileAtPath("pipe.qorl");
    ASSERT_TRUE(f);
    // The load runs on its own thread so that, should it block, the test can notice after ten
    // seconds instead of hanging.
    auto loading = std::async(std::launch::async, [file = *f] { return file->loadSource(); });
    const bool prompt = loading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!prompt) {
      // Opening the FIFO for writing and closing it releases a reader stuck in open or read.
      // Without this, loading.get() below would never return.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
    const auto loaded = loading.get();
    ASSERT_TRUE(prompt) << "loading a FIFO include waited for a writer";
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), Error::NotRegularFile);
    EXPECT_FALSE((*f)->source);
  }
  auto m = Module::init(fifo);
  ASSERT_TRUE(m);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread
  // while this one loads. Closing the descriptor is what gives the reader its end of file.
  auto writer = std::async(std::launch::async, [&fifo] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string text = "=== a {\n  :: \"piped\"\n}\n";
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
  });
  const auto loaded = (*m)->main_file->loadSource();
  ASSERT_TRUE(writer.get());
  ASSERT_TRUE(loaded) << errorName(loaded.error());
  EXPECT_EQ(*(*m)->main_file->source, "=== a {\n  :: \"piped\"\n}\n");
}

// A writer that connects the moment the reader opens, writes and closes at
// once still has its text read: the reader never waits for a second writer.
TEST(Module, APipedMainFileIsReadWhenItsWriterIsDoneBeforeTheReadStarts) {
  testsupport::TempDir dir;
  const std::string fifo = dir / "quick.qorl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = "=== a {\n  :: \"quick\"\n}\n";
  // Whether the writer finishes before the first read depends on timing, so the case is repeated
  // to make that order likely to occur.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    auto writer = std::async(std::launch::async, [&] {
      int fd = -1;
      // Opening without blocking fails until a reader has the FIFO open.
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // Spins without a pause so that the writer connects as soon as the reader's open takes
      // effect.
      while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
        // ENXIO means that no reader is there yet. Another error, or ten seconds without a reader,
        // ends the attempt.
        if (errno != ENXIO || std::chrono::steady_clock::now() > giveUp) return false;
      }
      const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::close(fd);
      return ok;
    });
    auto m = Module::init(fifo);
    ASSERT_TRUE(m);
    // The raw file pointer stays valid because loading.get() is reached before m goes out of
    // scope.
    auto loading = std::async(std::launch::async, [file = (*m)->main_file] { return file->loadSource(); });
    const bool prompt = loading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!prompt) {
      // By now the first writer may be gone; this second one frees a reader that still waits, so
      // the failure can be reported.
      const int unblock = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      if (unblock >= 0) ::close(unblock);
    }
    const auto loaded = loading.get();
    ASSERT_TRUE(writer.get());
    ASSERT_TRUE(prompt) << "the reader waited for a second writer";
    ASSERT_TRUE(loaded) << errorName(loaded.error());
    EXPECT_EQ(*(*m)->main_file->source, text);
  }
}

// Includes that exist but cannot be read are named, with the directive that
// includes them, and reported once; the main file is not blamed.
TEST(Module, UnreadableIncludesAreNamedAtTheirDirective) {
  testsupport::TempDir dir;
  testsupport::writeAll(dir / "main.qorl", "include \"folder.qorl\"\ninclude \"loop.qorl\"\ninclude \"dev.qorl\"\n");
  // A folder with a story file's name: it exists, so the message must differ from "not found".
  std::filesystem::create_directory(dir / "folder.qorl");
  // The link points at itself, so resolving it can never reach a file.
  std::filesystem::create_symlink("loop.qorl", dir / "loop.qorl");
  // /dev/zero has no end, so it has to be refused by its kind and not by reading it.
  std::filesystem::create_symlink("/dev/zero", dir / "dev.qorl");
  auto m = load(dir / "main.qorl", false);
  ASSERT_TRUE(m);
  EXPECT_EQ(diags(*m), (std::vector<Diag>{
                           {"main.qorl", "Cannot read include file 'folder.qorl': it is a folder", "",
                            "", 1},
                           {"main.qorl",
                            "Cannot read include file 'loop.qorl': its symbolic links form a loop",
                            "", "", 2},
                           {"main.qorl",
                            "Cannot read include file 'dev.qorl': it is not a regular file",
                            "", "", 3},
                       }));
  // Parsing the directives adds nothing, and the story does not compile.
  EXPECT_TRUE(m->main_file->buildTree());
  // The three errors from resolveIncludes are not reported again when the same directives are
  // parsed or compiled.
  EXPECT_EQ(m->errors.size(), 3u);
  EXPECT_EQ(backend::pipeline::generateBytecode(*m).error(), Error::CompilerError);
  EXPECT_EQ(m->errors.size(), 3u);
}

// A chain of includes, each including the next, stops at the depth limit
// with one diagnostic that names the ends of the chain.
TEST(Module, IncludeChainsPastTheLimitAreCut) {
  testsupport::TempDir dir;
  // Far more files than the limit, so the walk must stop by itself; the last file's include of
  // i3000.qorl, which does not exist, is not reached.
  const std::size_t files = 3000;
  testsupport::writeAll(dir / "main.qorl", "include \"i0.qorl\"\n");
  auto name = [](std::size_t i) {
    std::string n = "i";
    n += std::to_string(i);
    n += ".qorl";
    return n;
  };
  for (std::size_t i = 0; i < files; ++i) {
    std::string text = "include \"";
    text += name(i + 1);
    text += "\"\n";
    testsupport::writeAll(dir / name(i), text);
  }
  auto m = load(dir / "main.qorl", false);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->errors.size(), 1u);
  const auto& e = m->errors[0];
  // main.qorl and i0 to i255 make 257 files, one more than the 256 allowed. The message shows the
  // first three names and the last four.
  EXPECT_EQ(e.message, "Includes nested too deep (more than 256 files): main.qorl -> i0.qorl -> i1.qorl -> ... -> "
                       "i252.qorl -> i253.qorl -> i254.qorl -> i255.qorl");
  // The error sits at the directive that went too far: i254.qorl includes i255.qorl.
  EXPECT_EQ(e.file_path, "i254.qorl");
  // The file that broke the limit is listed too, but none after it.
  EXPECT_EQ(m->files.size(), module::kMaxIncludeDepth + 1);
  EXPECT_EQ(backend::pipeline::generateBytecode(*m).error(), Error::CompilerError);
}

// Includes that come back round past the depth limit are named as a cycle,
// whatever its length; a file the cycle reaches off its way (here one that
// includes nothing) changes nothing, and the files past the limit are read
// but not added to the story.
TEST(Module, LongIncludeCyclesAreNamedAsCycles) {
  // Both lengths exceed the limit of 256, so the cycle cannot be seen from the files loaded within
  // it.
  for (const std::size_t files : {std::size_t{300}, std::size_t{1000}}) {
    SCOPED_TRACE(files);
    testsupport::TempDir dir;
    auto name = [](std::size_t i) { return "c" + std::to_string(i) + ".qorl"; };
    for (std::size_t i = 0; i < files; ++i) {
      // The modulo closes the ring: with 300 files, c299.qorl includes c0.qorl. side.qorl comes
      // first in each file, so it is met before the cycle goes on.
      std::string text = "include \"side.qorl\"\ninclude \"" + name((i + 1) % files) + "\"\n";
      testsupport::writeAll(dir / name(i), text);
    }
    testsupport::writeAll(dir / "side.qorl", ":: \"side\"\n");
    auto m = load(dir / name(0), false);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->errors.size(), 1u);
    const auto& e = m->errors[0];
    // For 300 files the tail reads c297, c298, c299 and then c0 again.
    EXPECT_EQ(e.message, "Circular include of " + std::to_string(files) + " files: c0.qorl -> c1.qorl -> c2.qorl -> ... -> " +
                             name(files - 3) + " -> " + name(files - 2) + " -> " + name(files - 1) + " -> c0.qorl");
    // c0 to c255 are 256 files, so the directive in c255.qorl is the first to pass the limit.
    EXPECT_EQ(e.file_path, "c255.qorl");
    EXPECT_EQ(e.note, std::optional<std::string>(kCycleNote));
    // One more than in the plain chain: c0 to c256 make 257 files, and side.qorl is listed once
    // beside them.
    EXPECT_EQ(m->files.size(), module::kMaxIncludeDepth + 2);
  }
}

// Token offsets are 32-bit, so a source of 4 GiB or more is refused before a
// byte is read (the file is sparse: it takes no disk space).
TEST(Module, ASourceOverFourGibibytesIsRefused) {
  // mkdtemp writes the final name over the six X's, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/mirvel-module-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string huge = std::string(dir) + "/huge.qorl";
  const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // One byte past the largest size allowed. The result is kept and checked after the file and
  // folder are removed, so a failed resize or load does not leave them behind.
  const bool sized = ::ftruncate(fd, static_cast<off_t>(frontend::token::kMaxSourceBytes) + 1) == 0;
  ::close(fd);
  auto m = Module::init(huge);
  ASSERT_TRUE(m);
  const auto loaded = (*m)->main_file->loadSource();
  ::unlink(huge.c_str());
  ::rmdir(dir);
  ASSERT_TRUE(sized);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), Error::FileTooBig);
  EXPECT_FALSE((*m)->main_file->source);
}

TEST(Module, ResolveIncludePath) {
  auto m = Module::init(kFixtures + "nested/main.qorl");
  ASSERT_TRUE(m);
  // The file does not have to be loaded: resolving uses its path alone.
  auto one = *(*m)->addFileAtPath("chapters/one.qorl");
  EXPECT_EQ(*(*m)->resolveIncludePath(*one, "two.qorl"), "chapters/two.qorl");
  EXPECT_EQ(*(*m)->resolveIncludePath(*one, "../main.qorl"), "main.qorl");
  // Doubled slashes and "." vanish and ".." takes back one name: chapters + x/y/../z.qorl gives
  // chapters/x/z.qorl.
  EXPECT_EQ(*(*m)->resolveIncludePath(*one, "./x//y/../z.qorl"), "chapters/x/z.qorl");
  // One ".." leaves chapters and the second leaves the root, so the result keeps a leading "..".
  EXPECT_EQ(*(*m)->resolveIncludePath(*one, "../../elsewhere.qorl"), "../elsewhere.qorl");
  EXPECT_EQ(*(*m)->resolveIncludePath(*(*m)->main_file, "a.qorl"), "a.qorl");
  // Without a root the path is resolved against the file's folder alone.
  auto bare = Module::initWithoutRoot();
  auto f = *bare->addFileAtPath("dir/file.qorl");
  EXPECT_EQ(*bare->resolveIncludePath(*f, "../x.qorl"), "x.qorl");
}

TEST(Path, LexicalResolution) {
  using module::path::basename;
  using module::path::dirname;
  using module::path::relative;
  using module::path::resolve;
  struct ResolveCase {
    const char *base, *path, *expected;
  };
  // An absolute path replaces the base. A ".." above "/" is dropped, but above a relative base it
  // is kept: "a" + "../../x" is "../x". When no name is left the result is ".", or "/" for an
  // absolute path.
  const ResolveCase cases[] = {
      {"/a/b", "c", "/a/b/c"},       {"/a/b", "../c", "/a/c"},   {"/a/b", "/x/./y", "/x/y"},
      {"/", "../../x", "/x"},        {"a", "../../x", "../x"},   {"a//b/", "./c/", "a/b/c"},
      {".", ".", "."},               {"", "", "."},              {"a", "..", "."},
      {"../a", "../b", "../b"},      {"/a", "b/../../..", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.base, c.path), c.expected) << c.base << " + " << c.path;

  EXPECT_EQ(relative("/r", "/r/a/b.qorl"), "a/b.qorl");
  // The shared part is /r: one ".." leaves s, then t/c.qorl follows.
  EXPECT_EQ(relative("/r/s", "/r/t/c.qorl"), "../t/c.qorl");
  EXPECT_EQ(relative("r", "x.qorl"), "../x.qorl");
  EXPECT_EQ(relative(".", "x.qorl"), "x.qorl");
  // Getting from ../a to b would need the name of the current folder, which the strings do not
  // hold; an absolute and a relative path cannot be related either.
  EXPECT_EQ(relative("../a", "b"), std::nullopt);
  EXPECT_EQ(relative("/r", "r"), std::nullopt);

  EXPECT_EQ(dirname("/stories/main.qorl"), "/stories");
  EXPECT_EQ(dirname("/main.qorl"), "/");
  EXPECT_EQ(dirname("a/b/"), "a");
  EXPECT_EQ(dirname("a//b"), "a");
  // No folder part gives nullopt rather than ".", and "/" has no parent; trailing slashes are
  // ignored.
  EXPECT_EQ(dirname("main.qorl"), std::nullopt);
  EXPECT_EQ(dirname("/"), std::nullopt);
  EXPECT_EQ(basename("a/b.qorl"), "b.qorl");
  EXPECT_EQ(basename("a/b/"), "b");
  EXPECT_EQ(basename("b"), "b");
}

// --- The coloured listing -------------------------------------------------------

constexpr const char* kRed = "\x1b[0;31m";
// The severity's colour is used twice, for its label and for the underline: red for errors, yellow
// for warnings. Cyan marks help and note.
constexpr const char* kYellow = "\x1b[0;33m";
constexpr const char* kGrey = "\x1b[0;37m";
constexpr const char* kCyan = "\x1b[0;36m";
constexpr const char* kReset = "\x1b[0m";

// Prints in colour and checks that printing emptied the error list, so a second listing needs the
// errors pushed again.
std::string listing(Module& m) {
  std::ostringstream out;
  EXPECT_TRUE(m.writeErrors(out));
  EXPECT_TRUE(m.errors.empty());
  return out.str();
}

TEST(WriteErrors, ParserErrorWithExcerptAndUnderline) {
  auto m = Module::initWithoutRoot();
  auto* f = *m->addFileAtPath("a.qorl");
  f->setSource("var x\nvar y = 2\n");
  EXPECT_FALSE(f->buildTree());
  EXPECT_EQ(listing(*m), std::string(kRed) + "error: " + kReset +
                             "Expected current token to be '=', found 'var'\n"
                             "file a.qorl, line 2\n"
                             "======\n"
                             "var y = 2\n" +
                             kRed + "~~~\n" + kReset + "======\n");
}

TEST(WriteErrors, NewestFirstAndEveryShape) {
  using frontend::error::CompilerErr;
  using frontend::error::Severity;
  using frontend::token::Token;
  using frontend::token::TokenType;
  auto m = Module::initWithoutRoot();
  auto* f = *m->addFileAtPath("b.qorl");
  // The byte-order mark takes bytes 0 to 2, so "ab" is bytes 3 to 5 and "cd" 6 to 8, while columns
  // count from the "a". The literal is split because the hex escape would otherwise swallow the
  // "ab".
  f->setSource("\xEF\xBB\xBF" "ab cd\nef\n");
  // A warning on line 1 behind the byte-order mark, with help and note.
  CompilerErr warn{f->path, "w", Token{6, 8, 1, 4, 0, TokenType::identifier}, std::nullopt, "the note", "the help",
                   Severity::warning};
  // A token on a line past the end: no excerpt.
  CompilerErr past{f->path, "p", Token{0, 1, 9, 1, 0, TokenType::identifier}, std::nullopt, std::nullopt,
                   std::nullopt, Severity::info};
  // An end token on a later line: only the token itself is underlined; a
  // note without help.
  CompilerErr span{f->path, "s", Token{3, 5, 1, 1, 0, TokenType::identifier},
                   Token{9, 11, 2, 1, 0, TokenType::identifier}, "only a note", std::nullopt, Severity::error};
  ASSERT_TRUE(m->errors.push(warn));
  ASSERT_TRUE(m->errors.push(past));
  ASSERT_TRUE(m->errors.push(span));
  // The reverse of the push order below: span, past, warn. The warning's underline is indented by
  // three spaces for column 4, and help is printed before note although the note is given first.
  const std::string expected =
      std::string(kRed) + "error: " + kReset + "s\nfile b.qorl, line 1\n======\nab cd\n" + kRed + "~~\n" + kReset +
      "======\n" + kCyan + "note:" + kReset + " only a note\n" +
      kGrey + "info: " + kReset + "p\nfile b.qorl, line 9\n======\n======\n" +
      kYellow + "warning: " + kReset + "w\nfile b.qorl, line 1\n======\nab cd\n   " + kYellow + "~~\n" + kReset +
      "======\n" + kCyan + "help:" + kReset + " the help\n" + kCyan + "note:" + kReset + " the note\n";
  EXPECT_EQ(listing(*m), expected);
  // Nothing left: an empty listing.
  EXPECT_EQ(listing(*m), "");

  // Without colour the same bytes, less the escape sequences.
  ASSERT_TRUE(m->errors.push(warn));
  ASSERT_TRUE(m->errors.push(past));
  ASSERT_TRUE(m->errors.push(span));
  std::string plain = expected;
  for (const char* code : {kRed, kYellow, kGrey, kCyan, kReset}) {
    // Erasing shifts the rest of the string, so each search starts again from the front until the
    // code is gone.
    for (auto at = plain.find(code); at != std::string::npos; at = plain.find(code)) {
      plain.erase(at, std::string_view(code).size());
    }
  }
  std::ostringstream out;
  ASSERT_TRUE(m->writeErrors(out, Module::Colour::off));
  EXPECT_EQ(out.str(), plain);
}

TEST(WriteErrors, SpanOnOneLineAndUnknownFile) {
  using frontend::token::Token;
  using frontend::token::TokenType;
  auto m = Module::initWithoutRoot();
  auto* f = *m->addFileAtPath("c.qorl");
  f->setSource("include 42\n");
  ASSERT_TRUE(m->errors.addSpan(f->path, Token{0, 7, 1, 1, 0, TokenType::include},
                                Token{8, 10, 1, 9, 0, TokenType::number}, "spanned"));
  // No file of this name is in the module, so the path and line are still printed but the excerpt
  // between the rules is empty.
  ASSERT_TRUE(m->errors.add("elsewhere.qorl", Token{0, 1, 1, 1, 0, TokenType::identifier}, "unknown"));
  const std::string out = listing(*m);
  EXPECT_NE(out.find("file elsewhere.qorl, line 1\n======\n======\n"), std::string::npos);
  EXPECT_NE(out.find("include 42\n" + std::string(kRed) + "~~~~~~~~~~\n"), std::string::npos);
}

// A long line is shown as a window around the span, cut at both ends with
// "..." (ASCII: the story panel draws nothing else), and the underline stays
// under the span.
TEST(WriteErrors, LongLineIsCutWithDotsAndTheUnderlineFollows) {
  using frontend::token::Token;
  using frontend::token::TokenType;
  auto m = Module::initWithoutRoot();
  auto* f = *m->addFileAtPath("e.qorl");
  // 200 letters and a space put "bad" at bytes 201 to 204, which is column 202.
  const std::string line = std::string(200, 'a') + " bad " + std::string(200, 'b');
  f->setSource(line + "\n");
  ASSERT_TRUE(m->errors.add(f->path, Token{201, 204, 1, 202, 0, TokenType::identifier}, "here"));
  std::ostringstream out;
  ASSERT_TRUE(m->writeErrors(out, Module::Colour::off));
  // The window keeps 60 bytes on each side of the three-byte span: 201 - 60 = 141, and 60 + 3 + 60
  // = 123. The underline moves three further right for the leading dots.
  const std::string expected = "error: here\nfile e.qorl, line 1\n======\n..." + line.substr(141, 123) + "...\n" +
                               std::string(3 + 60, ' ') + "~~~\n======\n";
  EXPECT_EQ(out.str(), expected);
}

TEST(WriteErrors, FailingSinkIsReported) {
  auto m = Module::initWithoutRoot();
  auto* f = *m->addFileAtPath("d.qorl");
  f->setSource("x =");
  EXPECT_FALSE(f->buildTree());
  std::ostringstream out;
  // With badbit set each write to the stream fails, and the parse error above makes sure there is
  // something to write.
  out.setstate(std::ios::badbit);
  EXPECT_EQ(m->writeErrors(out).error(), Error::WriteFailed);
}

}  // namespace
