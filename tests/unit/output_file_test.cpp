// OutputFile over a file system in memory: each way to the output, each
// refusal, other processes changing the folder meanwhile, and a failure at
// every primitive call of a run.
#include "output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fake_file_system.h"
#include "text_file.h"

namespace tarvok {
namespace {

using testing::FakeFileSystem;
using Result = OutputFile::Result;

// MAP itself opens with a section heading in column 0, which alone would make it IsLinkMap as an
// output. The cases that reach it through the output's name expect SameAsInput, so the identity
// check has to win over the content check.
const std::string MAP = "*** Public symbol list ***\n                     FEF00    _counter\n";
// At 62 bytes against the 23 of LIST, the old list is the longer one: a copy in place that did not
// shorten the file would leave 39 old bytes behind the new list, and the comparison with LIST
// would fail.
const std::string OLD_LIST = "0000ef00,old(2),0\r\n0000ef01,older(2),0\r\n0000ef02,oldest(2),0\r\n";
const std::string LIST = "0000ef00,counter(2),0\r\n";

// A run's end on the output: opens `name` with the map app.map as the input,
// writes LIST and puts it in place.
Result write_list(FakeFileSystem& files, const std::string& name) {
  // The input is handed over as an identity, not a name, so that a symbolic link or a second name
  // of the map can be recognised as the map.
  const std::vector<FileIdentity> inputs = {files.identity_of("app.map")};
  OutputFile output(files);
  const Result opened = output.open(name, inputs);
  if (opened != Result::Done) {
    return opened;
  }
  TextWriter writer(files, output.list());
  // LIST goes in without its last two bytes, since end_line() has to supply the CR LF; the tests
  // compare the output with the whole of LIST.
  writer.write(LIST.substr(0, LIST.size() - 2));
  writer.end_line();
  // A write error may show only here. Going on to commit() would put a cut list at the name;
  // returning instead destroys `output` uncommitted, and the tests then look for leftover names
  // and handles.
  if (!writer.flush()) {
    return Result::Failed;
  }
  // The result is passed on as it is, because commit() can still refuse: a file that appeared at
  // the name since open() gives SameAsInput or IsLinkMap.
  return output.commit();
}

// Looks the primitive up by name in the recorded calls. A match says that it was called, not that
// it succeeded.
bool called(const FakeFileSystem& files, const std::string& primitive) {
  const std::vector<std::string>& calls = files.calls();
  return std::find(calls.begin(), calls.end(), primitive) != calls.end();
}

// A folder with the map and an old list in out.lst.
void old_list(FakeFileSystem& files) {
  files.add_file("app.map", MAP);
  // The attributes differ from those of a new file, so a replacement that did not carry them over
  // shows up.
  files.add_file("out.lst", OLD_LIST, "mode 2640, group proj");
}

TEST(OutputFile, EachWayPutsTheListAtTheName) {
  const struct {
    const char* what;
    std::function<void(FakeFileSystem&)> world;
    // True if the name must lead to a different file node after the run, false if the old node
    // must have been filled again.
    bool renamed;
    // Every name expected at the end, in the order names() gives them; a temporary file left
    // behind makes the comparison fail.
    std::vector<std::string> names;
  } cases[] = {
      {"an existing list: renamed over it, which keeps its attributes",
       old_list,
       true,
       {"app.map", "out.lst"}},
      {"a new output",
       [](FakeFileSystem& files) { files.add_file("app.map", MAP); },
       true,
       {"app.map", "out.lst"}},
      {"a file with two names: written in place",
       [](FakeFileSystem& files) {
         old_list(files);
         // A rename over out.lst would part the two names and leave the old list under other.lst,
         // so both must receive the list through the node they share.
         files.add_hard_link("other.lst", "out.lst");
       },
       false,
       {"app.map", "other.lst", "out.lst"}},
      {"a folder that takes no new file: in place, the list first in the system's",
       [](FakeFileSystem& files) {
         old_list(files);
         files.folder(".").takes_new_files = false;
       },
       false,
       {"app.map", "out.lst"}},
      {"a folder that keeps every name: in place, no name made in it",
       [](FakeFileSystem& files) {
         old_list(files);
         files.folder(".").keeps_names = true;
       },
       false,
       {"app.map", "out.lst"}},
      {"attributes this user may not set: in place",
       [](FakeFileSystem& files) {
         old_list(files);
         // A new file renamed in without the old mode and group would change who can use the
         // output, so the existing file has to be kept and filled.
         files.fail_every("copy_attributes", Status::Refused);
       },
       false,
       {"app.map", "out.lst"}},
      {"a refused rename (a sticky folder, another user's file): in place",
       [](FakeFileSystem& files) {
         old_list(files);
         files.fail_every("rename_at", Status::Refused);
       },
       false,
       {"app.map", "out.lst"}},
      {"a file system without nameless files: in place, through a name removed at once",
       [](FakeFileSystem& files) {
         old_list(files);
         // The second name forces the copy in place, and with it the temporary file that the next
         // line denies its nameless form.
         files.add_hard_link("other.lst", "out.lst");
         files.fail_every("create_unnamed_at", Status::Unsupported);
       },
       false,
       {"app.map", "other.lst", "out.lst"}},
      {"a symbolic link: the file it leads to gets the list",
       [](FakeFileSystem& files) {
         files.add_file("app.map", MAP);
         files.add_file("lists/real.lst", OLD_LIST, "mode 2640, group proj");
         files.add_symbolic_link("out.lst", "lists/real.lst");
       },
       true,
       {"app.map", "lists/real.lst", "out.lst"}},
  };
  for (const auto& c : cases) {
    FakeFileSystem files;
    c.world(files);
    std::string target;
    files.link_target("out.lst", target);
    // The node before the run, behind any symbolic link. It is null for the new output, so there
    // any node found afterwards counts as a different one.
    const auto old_file = files.node(target);
    EXPECT_EQ(Result::Done, write_list(files, "out.lst")) << c.what;
    files.link_target("out.lst", target);
    EXPECT_EQ(LIST, files.content(target)) << c.what;
    EXPECT_EQ(c.names, files.names()) << c.what;
    EXPECT_EQ(0u, files.open_handles()) << c.what;
    // Both halves are needed: a refused rename may have been called and still leave the old node
    // at the name, which counts as written in place.
    EXPECT_EQ(c.renamed, called(files, "rename_at") && files.node(target) != old_file) << c.what;
    if (old_file != nullptr) {
      EXPECT_EQ("mode 2640, group proj", files.node(target)->attributes) << c.what;
    } else {
      EXPECT_EQ("mode of a new file", files.node(target)->attributes) << c.what;
    }
    if (files.node("other.lst") != nullptr) {
      EXPECT_EQ(LIST, files.content("other.lst")) << c.what;
    }
    if (files.folder(".").keeps_names) {
      // The list of names at the end is not enough here; this also asks that no name was created
      // during the run, as such a folder would never let it go.
      EXPECT_TRUE(files.created_names().empty()) << c.what;
    }
  }
}

// Opened once, to write: a FIFO's reader would see a second opening.
TEST(OutputFile, DevicesAndPipesGetTheListAsItIsWritten) {
  for (const FileKind kind : {FileKind::Device, FileKind::Other}) {
    FakeFileSystem files;
    files.add_file("app.map", MAP);
    const auto pipe = files.add_special("out", kind);
    EXPECT_EQ(Result::Done, write_list(files, "out"));
    EXPECT_EQ(LIST, pipe->content);
    // The one "open" is the output's own; taking the identity of app.map adds none, or the count
    // would be 2.
    EXPECT_EQ(1, std::count(files.calls().begin(), files.calls().end(), "open"));
    EXPECT_TRUE(files.created_names().empty());
    EXPECT_EQ(0u, files.open_handles());
  }
}

// What the output holds decides whether it may be replaced: a link map
// (any section heading in column 0) never, whether or not it has a symbol
// list.
TEST(OutputFile, RefusesALinkMap) {
  // A heading needs text between its asterisks and must start its line, so "***  ***" and a
  // heading after a blank are replaced. The start of the file is judged first: one that begins
  // with a list line stays replaceable even with a heading on its second line.
  const struct {
    std::string content;
    Result result;
  } cases[] = {
      {"*** Public symbol list ***\n", Result::IsLinkMap},
      {"78K0R Linker\n\n*** Link information ***\n\n    3 output segment(s)\n", Result::IsLinkMap},
      {"Command: -kd\r\n*** Memory map ***\r\n", Result::IsLinkMap},
      {"0000ef00,counter(2),0\r\n*** Memory map ***\r\n", Result::Done},  // a list, by its start
      {"a note that mentions *** Memory map *** mid-line\n", Result::Done},
      {" *** Memory map ***\n", Result::Done},
      {"***  ***\n", Result::Done},
      {"", Result::Done},
      {OLD_LIST, Result::Done},
  };
  for (const auto& c : cases) {
    FakeFileSystem files;
    files.add_file("app.map", MAP);
    files.add_file("out.lst", c.content);
    EXPECT_EQ(c.result, write_list(files, "out.lst")) << c.content;
    EXPECT_EQ(c.result == Result::Done ? LIST : c.content, files.content("out.lst")) << c.content;
    EXPECT_EQ(0u, files.open_handles()) << c.content;
  }
}

// Every refusal leaves every file as it was and makes none.
TEST(OutputFile, RefusalsChangeNothing) {
  const struct {
    const char* what;
    std::function<void(FakeFileSystem&)> world;
    const char* output;
    Result result;
  } cases[] = {
      {"the map itself", old_list, "app.map", Result::SameAsInput},
      {"a symbolic link to the map",
       [](FakeFileSystem& files) {
         old_list(files);
         files.add_symbolic_link("link.map", "app.map");
       },
       "link.map", Result::SameAsInput},
      {"a second name of the map",
       [](FakeFileSystem& files) {
         old_list(files);
         files.add_hard_link("hard.map", "app.map");
       },
       "hard.map", Result::SameAsInput},
      {"a FIFO that is also the map",
       [](FakeFileSystem& files) { files.add_special("app.map", FileKind::Other); }, "app.map",
       Result::SameAsInput},
      {"a file that may be written but not read, which might be a map",
       [](FakeFileSystem& files) {
         old_list(files);
         // Without reading the file the run cannot rule out a link map, so being allowed to write
         // it is not enough.
         files.node("out.lst")->readable = false;
       },
       "out.lst", Result::Failed},
      {"a file whose content cannot be read to its end",
       [](FakeFileSystem& files) {
         old_list(files);
         files.fail_every("read", Status::Failed);
       },
       "out.lst", Result::Failed},
      {"a read-only file",
       [](FakeFileSystem& files) {
         old_list(files);
         files.node("out.lst")->writable = false;
       },
       "out.lst", Result::Failed},
      {"a new file in a folder that keeps every name, which could never be taken back",
       [](FakeFileSystem& files) {
         old_list(files);
         files.folder(".").keeps_names = true;
       },
       "new.lst", Result::Failed},
      {"a new file in a folder that is not there", old_list, "none/new.lst", Result::Failed},
      {"a disk without room for the list in place: the old list stays whole",
       [](FakeFileSystem& files) {
         files.add_file("app.map", MAP);
         // The old list is 17 bytes and the second name forces the copy in place. Of the 25 free
         // bytes the temporary file takes 23, which leaves 2, while growing from 17 to 23 needs 6.
         // OLD_LIST would not do here: it is longer than LIST and needs no growth.
         files.add_file("out.lst", "0000ef00,a(2),0\r\n");
         files.add_hard_link("other.lst", "out.lst");
         files.free_space = LIST.size() + 2;  // the temporary file's, and a little
       },
       "out.lst", Result::Failed},
  };
  for (const auto& c : cases) {
    FakeFileSystem files;
    c.world(files);
    // Names and contents are recorded after the world is set up and before the run, with
    // contents[i] belonging to names[i].
    const std::vector<std::string> names = files.names();
    std::vector<std::optional<std::string>> contents;
    for (const std::string& name : names) {
      contents.push_back(files.content(name));
    }
    EXPECT_EQ(c.result, write_list(files, c.output)) << c.what;
    EXPECT_EQ(names, files.names()) << c.what;
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(contents[i], files.content(names[i])) << c.what << ": " << names[i];
    }
    EXPECT_EQ(0u, files.open_handles()) << c.what;
  }
}

// Another process changes the output's folder between two steps of the run.
TEST(OutputFile, OtherProcessesMeanwhile) {
  const struct {
    const char* what;
    std::function<void(FakeFileSystem&)> world;
    Result result;
    std::string out;  // what out.lst holds at the end
  } cases[] = {
      {"another run's list renamed in once this run checked the old one: the later wins",
       [](FakeFileSystem& files) {
         old_list(files);
         // The hook runs later, inside write_list(), when this setup function has long returned.
         // Capturing `files` by reference works because the object lives in the loop body until
         // the checks are done.
         files.before_call("link_target", 1, [&files] { files.add_file("out.lst", "other\r\n"); });
       },
       Result::Done, LIST},
      {"the map linked at a new output's name before the rename: checked, refused",
       [](FakeFileSystem& files) {
         files.add_file("app.map", MAP);
         // The name was free at open(), so nothing there has been checked yet. A rename that
         // simply replaced what it found would report Done and drop the map's second name.
         files.before_call("rename_at", 1, [&files] { files.add_hard_link("out.lst", "app.map"); });
       },
       Result::SameAsInput, MAP},
      {"a link map put at a new output's name",
       [](FakeFileSystem& files) {
         files.add_file("app.map", MAP);
         files.before_call("rename_at", 1,
                           [&files] { files.add_file("out.lst", "*** Memory map ***\n"); });
       },
       Result::IsLinkMap, "*** Memory map ***\n"},
      {"another run's list at a new output's name: checked and replaced",
       [](FakeFileSystem& files) {
         files.add_file("app.map", MAP);
         files.before_call("rename_at", 1, [&files] { files.add_file("out.lst", OLD_LIST); });
       },
       Result::Done, LIST},
      {"the output made a second name of the map before a refused rename: refused as the map",
       [](FakeFileSystem& files) {
         old_list(files);
         files.fail_every("rename_at", Status::Refused);
         // After the refused rename the run would fall back to writing in place, and out.lst now
         // leads to the map's own node. Without a second identity check the list would overwrite
         // the map.
         files.before_call("rename_at", 1, [&files] { files.add_hard_link("out.lst", "app.map"); });
       },
       Result::SameAsInput, MAP},
  };
  for (const auto& c : cases) {
    FakeFileSystem files;
    c.world(files);
    EXPECT_EQ(c.result, write_list(files, "out.lst")) << c.what;
    EXPECT_EQ(MAP, files.content("app.map")) << c.what;
    EXPECT_EQ(c.out, files.content("out.lst")) << c.what;
    for (const std::string& name : files.names()) {
      EXPECT_TRUE(name == "app.map" || name == "out.lst") << c.what << ": " << name;
    }
    EXPECT_EQ(0u, files.open_handles()) << c.what;
  }
}

// Each primitive call of a run failing in turn, with an error and with a
// refusal: the run ends with the list in place under every name of the
// output, or fails and leaves the old list (in place, as much of the new
// one as was copied by then), with the map untouched, no temporary file
// and no handle left.
TEST(OutputFile, FailureAtEveryCall) {
  const struct {
    const char* what;
    std::function<void(FakeFileSystem&)> world;
    // Whether a failed run may leave part of the new list in the output; where a rename does the
    // work, the old content must survive whole.
    bool in_place;
  } cases[] = {
      {"an existing list", old_list, false},
      {"a new output", [](FakeFileSystem& files) { files.add_file("app.map", MAP); }, false},
      {"a file with two names",
       [](FakeFileSystem& files) {
         old_list(files);
         files.add_hard_link("other.lst", "out.lst");
       },
       true},
      {"a refused rename",
       [](FakeFileSystem& files) {
         old_list(files);
         files.fail_every("rename_at", Status::Refused);
       },
       true},
      {"no nameless files",
       [](FakeFileSystem& files) {
         old_list(files);
         files.add_hard_link("other.lst", "out.lst");
         files.fail_every("create_unnamed_at", Status::Unsupported);
       },
       true},
  };
  for (const auto& c : cases) {
    // A run without injected failures gives the number of calls and their names. Each later run
    // starts from the same world, so it makes the same calls up to the one that fails, and call N
    // is calls()[N - 1].
    FakeFileSystem counting;
    c.world(counting);
    ASSERT_EQ(Result::Done, write_list(counting, "out.lst")) << c.what;
    const std::size_t calls = counting.calls().size();
    // An in-place copy changes the output only once it holds the lock: a
    // failure up to that call leaves the old list whole.
    const std::vector<std::string>& made = counting.calls();
    // Counted from 1 like `call`: a lock at index 6 gives 7. If no lock was taken, find() returns
    // the end and the result is one more than the number of calls, so no call lies beyond it.
    const std::size_t locked =
        static_cast<std::size_t>(std::find(made.begin(), made.end(), "lock") - made.begin()) + 1;
    // The result itself is not prescribed, since a refusal can lead to another way and still end
    // in Done, as a refused rename does.
    for (const Status status : {Status::Failed, Status::Refused}) {
      for (std::size_t call = 1; call <= calls; ++call) {
        FakeFileSystem files;
        c.world(files);
        const std::vector<std::string> before = files.names();
        const std::optional<std::string> old = files.content("out.lst");
        files.fail_call(call, status);
        const Result result = write_list(files, "out.lst");
        const std::string failing = c.what + std::string(", call ") + std::to_string(call) + " (" +
                                    counting.calls()[call - 1] + ")";
        const std::optional<std::string> now = files.content("out.lst");
        if (result == Result::Done) {
          EXPECT_EQ(LIST, now) << failing;
        } else if (now != old) {
          // The changed output must be a beginning of LIST, and an empty file counts as one. New
          // bytes followed by an old tail do not pass: compare() takes at most the 23 bytes of
          // LIST, so a longer content never equals them.
          EXPECT_TRUE(c.in_place && call > locked && now && LIST.compare(0, now->size(), *now) == 0)
              << failing;
        }
        if (files.node("other.lst") != nullptr) {
          // Holds after failures too: both names must still show the same content, whole or
          // partial.
          EXPECT_EQ(now, files.content("other.lst")) << failing;
        }
        EXPECT_EQ(MAP, files.content("app.map")) << failing;
        std::vector<std::string> expected = before;
        if (!old && result == Result::Done) {
          // Only a successful run may add the name. Appending it keeps the order of names(),
          // because the sole name before it is app.map.
          expected.push_back("out.lst");
        }
        EXPECT_EQ(expected, files.names()) << failing;
        EXPECT_EQ(0u, files.open_handles()) << failing;
      }
    }
  }
}

}  // namespace
}  // namespace tarvok
