/*
 * Keeps a file system in memory for tests, with failures and changes that strike at a chosen call.
 * Names lead to shared nodes, and a handle holds the node itself, so a file stays usable through
 * its handle after its name is moved or removed. A primitive that can be made to fail passes
 * through enter() before it touches the stored state, so a planned failure leaves files and names
 * as they were; close() alone still drops its handle. Sizes of regular files are charged to one
 * common free_space.
 */
#include "fake_file_system.h"

#include <algorithm>
#include <cstring>

namespace tarvok::testing {

namespace {

// "a/b/c" gives "a/b", and a name without a slash gives ".", the key under which the constructor
// enters the current folder.
std::string folder_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? "." : name.substr(0, slash);
}

// A name that ends in a slash has an empty leaf, which open_parent() turns down.
std::string leaf_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// "." and "./x" name the same folder and file as "" and "x".
std::string joined(const std::string& folder, const std::string& leaf) {
  // Names are looked up as plain text, so a file added as "x" would not be found under "./x".
  return folder == "." ? leaf : folder + "/" + leaf;
}

}  // namespace

// The current folder exists from the start, so open_parent() succeeds for a name without a slash.
FakeFileSystem::FakeFileSystem() { m_folders["."]; }
FakeFileSystem::~FakeFileSystem() = default;

// The node has no name yet: put() binds one and counts the link. The index goes up with each node,
// so a file created again under an old name has a new identity.
std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::new_node(FileKind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->index = m_next_index++;
  return node;
}

// Enters the folder with default rules if it is new and leaves the rules of a known one alone. A
// node that already had the name loses a link first, as when a file is replaced.
void FakeFileSystem::put(const std::string& name, std::shared_ptr<Node> node) {
  m_folders[folder_of(name)];
  remove_name(name);
  // The count must go up before the move below, which leaves `node` empty.
  ++node->links;
  m_names[name] = std::move(node);
}

// The returned node is the stored one, so what a test changes in it later is seen by open handles
// too.
std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::add_file(const std::string& name,
                                                               const std::string& content,
                                                               const std::string& attributes) {
  auto node = new_node(FileKind::Regular);
  node->content = content;
  node->attributes = attributes;
  put(name, node);
  return node;
}

std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::add_special(const std::string& name,
                                                                  FileKind kind) {
  auto node = new_node(kind);
  put(name, node);
  return node;
}

// The target need not exist. It is taken as a whole name, not relative to the link's folder: a
// link "a/l" to "x" leads to "x", not to "a/x".
void FakeFileSystem::add_symbolic_link(const std::string& name, const std::string& target) {
  auto node = new_node(FileKind::Other);
  node->link = target;
  put(name, node);
}

// Both names share one node, so a write through either shows under both. `existing` must be a
// known name, or at() throws; a symbolic link is not followed but gets a second name itself.
void FakeFileSystem::add_hard_link(const std::string& name, const std::string& existing) {
  put(name, m_names.at(existing));
}

// Takes away the name only: the node lives on while a handle or another name holds it. An unknown
// name is ignored.
void FakeFileSystem::remove_name(const std::string& name) {
  const auto found = m_names.find(name);
  if (found != m_names.end()) {
    --found->second->links;
    m_names.erase(found);
  }
}

// Asking for a folder also creates it, after which open_parent() finds it.
FakeFileSystem::FolderRules& FakeFileSystem::folder(const std::string& path) {
  return m_folders[path];
}

// Looks at the name itself and does not follow a symbolic link; resolve() does that.
std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::node(const std::string& name) const {
  const auto found = m_names.find(name);
  return found == m_names.end() ? nullptr : found->second;
}

// Follows links, and must be given a name that leads to a node. The leading 1 is the same for
// every node, so the index is what tells two files apart.
FileIdentity FakeFileSystem::identity_of(const std::string& name) const {
  const std::shared_ptr<Node> found = resolve(name);
  return FileIdentity{1, found->index, found->links, found->content.size(), found->kind};
}

std::optional<std::string> FakeFileSystem::content(const std::string& name) const {
  const std::shared_ptr<Node> found = node(name);
  if (found == nullptr) {
    return std::nullopt;
  }
  return found->content;
}

std::vector<std::string> FakeFileSystem::names() const {
  std::vector<std::string> all;
  for (const auto& entry : m_names) {
    all.push_back(entry.first);
  }
  return all;
}

// `number` counts the calls of all primitives together, from 1.
void FakeFileSystem::fail_call(std::size_t number, Status status) {
  m_failing_calls[number] = status;
}

void FakeFileSystem::fail_every(const std::string& primitive, Status status) {
  m_failing_primitives[primitive] = status;
}

// Here `number` counts the calls of this one primitive, from 1. After open, read, read, the last
// call is number 3 for fail_call() but number 2 of "read" here.
void FakeFileSystem::before_call(const std::string& primitive, std::size_t number,
                                 std::function<void()> change) {
  m_changes[{primitive, number}] = std::move(change);
}

std::optional<Status> FakeFileSystem::enter(const char* primitive) {
  m_calls.push_back(primitive);
  const std::size_t number = ++m_counts[primitive];
  const auto change = m_changes.find({primitive, number});
  if (change != m_changes.end()) {
    // Runs before the failures are looked up, so a change may itself set the failure of the call
    // it precedes.
    change->second();
  }
  // The call was recorded above, so the size is its own number. A failure set for one call goes
  // before one set for the whole primitive.
  const auto failing_call = m_failing_calls.find(m_calls.size());
  if (failing_call != m_failing_calls.end()) {
    return failing_call->second;
  }
  const auto failing_primitive = m_failing_primitives.find(primitive);
  if (failing_primitive != m_failing_primitives.end()) {
    return failing_primitive->second;
  }
  return std::nullopt;
}

// Follows symbolic links, as opening by name does.
std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::resolve(const std::string& name) const {
  std::string path = name;
  // The bound ends a ring of links: with "a" leading to "b" and "b" to "a", the result is null, as
  // for a missing file.
  for (int links = 0; links < 40; ++links) {
    const std::shared_ptr<Node> found = node(path);
    if (found == nullptr || found->link.empty()) {
      return found;
    }
    path = found->link;
  }
  return nullptr;
}

// Numbers are not used twice, so a closed handle is not mistaken for a newer one.
NativeHandle FakeFileSystem::new_handle(Handle handle) {
  const NativeHandle file = m_next_handle++;
  m_handles[file] = std::move(handle);
  return file;
}

FakeFileSystem::Handle* FakeFileSystem::find(NativeHandle file) {
  const auto found = m_handles.find(file);
  return found == m_handles.end() ? nullptr : &found->second;
}

std::string FakeFileSystem::path_in(const Folder& folder, const std::string& name) const {
  return joined(folder.path, name);
}

Status FakeFileSystem::open(const std::string& name, Access access, NativeHandle& file) {
  if (const auto failed = enter("open")) {
    return *failed;
  }
  const std::shared_ptr<Node> found = resolve(name);
  if (found == nullptr) {
    return Status::Missing;
  }
  // An access that is neither Read nor Write counts as both, and then needs both permissions.
  const bool reads = access != Access::Write;
  const bool writes = access != Access::Read;
  if (found->kind == FileKind::Directory || (reads && !found->readable) ||
      (writes && !found->writable)) {
    return Status::Refused;
  }
  // Each opening has a position of its own, starting at 0; the content is not cut.
  file = new_handle(Handle{found, {}, std::make_shared<std::uint64_t>(0), reads, writes});
  return Status::Done;
}

bool FakeFileSystem::is_stream(const std::string& name) {
  // Called for its record and its planned change only: the bool result has no room for a failure.
  enter("is_stream");
  const std::shared_ptr<Node> found = resolve(name);
  return found != nullptr && found->kind != FileKind::Regular && found->kind != FileKind::Directory;
}

Status FakeFileSystem::link_target(const std::string& name, std::string& target) {
  if (const auto failed = enter("link_target")) {
    return *failed;
  }
  // Unlike resolve(), this gives the name at the end of the chain even if nothing is there: for
  // "l" leading to a missing "x", the target is "x". A name that is no link comes back unchanged.
  target = name;
  for (int links = 0; links < 40; ++links) {
    const std::shared_ptr<Node> found = node(target);
    if (found == nullptr || found->link.empty()) {
      break;
    }
    target = found->link;
  }
  return Status::Done;
}

// Its folders have no owners.
Status FakeFileSystem::shared_folder_allows(const std::string& /*name*/, NativeHandle /*file*/) {
  // These two checks do not pass through enter(), so they do not shift the numbers that
  // fail_call() counts.
  return Status::Done;
}
Status FakeFileSystem::shared_folder_allows(const Folder& /*folder*/, NativeHandle /*file*/) {
  return Status::Done;
}

Status FakeFileSystem::open_parent(const std::string& path, Folder& folder, std::string& leaf) {
  if (const auto failed = enter("open_parent")) {
    return *failed;
  }
  leaf = leaf_of(path);
  const std::string parent = folder_of(path);
  const auto rules = m_folders.find(parent);
  // "dir/" fails for its empty leaf whether or not the folder is known; "dir/x" is Missing only
  // when "dir" was never entered.
  if (leaf.empty() || rules == m_folders.end()) {
    return leaf.empty() ? Status::Failed : Status::Missing;
  }
  // A folder's handle has neither node nor position, so read(), write() and rewind() fail on it,
  // while lock() and duplicate() accept it. It is closed like a file's.
  folder.handle = new_handle(Handle{nullptr, parent, nullptr, false, false});
  folder.path = parent;
  folder.keeps_names = rules->second.keeps_names;
  return Status::Done;
}

Status FakeFileSystem::open_temporary_folder(Folder& folder) {
  if (const auto failed = enter("open_temporary_folder")) {
    return *failed;
  }
  // Creates the folder on first use, so only a planned failure can stop this call.
  m_folders["tmp"];
  folder.handle = new_handle(Handle{nullptr, "tmp", nullptr, false, false});
  folder.path = "tmp";
  folder.keeps_names = m_folders["tmp"].keeps_names;
  return Status::Done;
}

Status FakeFileSystem::read(NativeHandle file, char* buffer, std::size_t size, std::size_t& got) {
  if (const auto failed = enter("read")) {
    return *failed;
  }
  Handle* const handle = find(file);
  if (handle == nullptr || handle->node == nullptr || !handle->can_read) {
    return Status::Failed;
  }
  got = 0;
  // Any other kind of file reads as empty: Done with no bytes.
  if (handle->node->kind == FileKind::Regular) {
    const std::string& content = handle->node->content;
    // Another handle may have cut the file below this position; without the limit, the subtraction
    // in the next line would wrap around.
    const std::uint64_t at = std::min<std::uint64_t>(*handle->position, content.size());
    // Gives at most read_size bytes a call, so callers meet short reads. With 10 bytes of content,
    // position 8 and a request for 4, at most 2 come back.
    got = static_cast<std::size_t>(std::min<std::uint64_t>({size, read_size, content.size() - at}));
    std::memcpy(buffer, content.data() + at, got);
    *handle->position += got;
  }
  return Status::Done;
}

Status FakeFileSystem::write(NativeHandle file, const char* bytes, std::size_t size,
                             std::size_t& written) {
  // Set before anything can fail, so a failed write reports no bytes.
  written = 0;
  if (const auto failed = enter("write")) {
    return *failed;
  }
  Handle* const handle = find(file);
  if (handle == nullptr || handle->node == nullptr || !handle->can_write) {
    return Status::Failed;
  }
  std::string& content = handle->node->content;
  // A special file only collects what is sent to it: position and free_space play no part.
  if (handle->node->kind != FileKind::Regular) {
    content.append(bytes, size);
    written = size;
    return Status::Done;
  }
  // Only growth costs space. Writing 5 bytes at position 2 of a 4-byte file ends at 7 and takes 3
  // from free_space.
  const std::uint64_t end = *handle->position + size;
  if (end > content.size()) {
    if (end - content.size() > free_space) {
      // A write that does not fit is refused whole, with content and position unchanged.
      return Status::Failed;
    }
    free_space -= end - content.size();
    // Has to come before the copy, which needs the room. If the position lies past the old end,
    // the gap fills with zero bytes.
    content.resize(end);
  }
  std::memcpy(content.data() + *handle->position, bytes, size);
  *handle->position = end;
  written = size;
  return Status::Done;
}

Status FakeFileSystem::rewind(NativeHandle file) {
  if (const auto failed = enter("rewind")) {
    return *failed;
  }
  Handle* const handle = find(file);
  if (handle == nullptr || handle->position == nullptr) {
    return Status::Failed;
  }
  *handle->position = 0;
  return Status::Done;
}

// Goes by the node, so the answer holds after a rename, and the link count falls as names are
// removed.
Status FakeFileSystem::identify(NativeHandle file, FileIdentity& identity) {
  if (const auto failed = enter("identify")) {
    return *failed;
  }
  Handle* const handle = find(file);
  if (handle == nullptr || handle->node == nullptr) {
    return Status::Failed;
  }
  identity = FileIdentity{1, handle->node->index, handle->node->links, handle->node->content.size(),
                          handle->node->kind};
  return Status::Done;
}

Status FakeFileSystem::duplicate(NativeHandle file, NativeHandle& copy) {
  if (const auto failed = enter("duplicate")) {
    return *failed;
  }
  Handle* const handle = find(file);
  if (handle == nullptr) {
    return Status::Failed;
  }
  // The copy shares the position as well as the node, so reading, writing or rewinding through one
  // handle moves the other. Each must be closed on its own.
  copy = new_handle(*handle);
  return Status::Done;
}

Status FakeFileSystem::lock(NativeHandle file) {
  if (const auto failed = enter("lock")) {
    return *failed;
  }
  // No lock is kept: locking an open handle succeeds however often it is asked.
  return find(file) != nullptr ? Status::Done : Status::Failed;
}

Status FakeFileSystem::next_write_at(NativeHandle file, std::uint64_t& place) {
  if (const auto failed = enter("next_write_at")) {
    return *failed;
  }
  Handle* const handle = find(file);
  if (handle == nullptr || handle->position == nullptr) {
    return Status::Failed;
  }
  place = *handle->position;
  return Status::Done;
}

Status FakeFileSystem::reserve(NativeHandle file, std::uint64_t from, std::uint64_t size) {
  // From here on `size` is the end that the file is to reach, not the number of bytes asked for.
  size += from;
  if (const auto failed = enter("reserve")) {
    return *failed;
  }
  Handle* const handle = find(file);
  if (handle == nullptr || handle->node == nullptr) {
    return Status::Failed;
  }
  const std::uint64_t held = handle->node->content.size();
  // Only checks and takes nothing; the later write() is charged. For a 10-byte file, 5 bytes from
  // 8 end at 13 and need 3 free.
  return size <= held || size - held <= free_space ? Status::Done : Status::Failed;
}

Status FakeFileSystem::truncate(NativeHandle file, std::uint64_t size) {
  if (const auto failed = enter("truncate")) {
    return *failed;
  }
  Handle* const handle = find(file);
  if (handle == nullptr || handle->node == nullptr || !handle->can_write) {
    return Status::Failed;
  }
  std::string& content = handle->node->content;
  // Growing costs space as a write does and adds zero bytes; shrinking gives space back. Positions
  // stay put, even beyond the new end.
  if (size > content.size()) {
    if (size - content.size() > free_space) {
      return Status::Failed;
    }
    free_space -= size - content.size();
  } else {
    free_space += content.size() - size;
  }
  content.resize(size);
  return Status::Done;
}

Status FakeFileSystem::copy_attributes(NativeHandle from, NativeHandle to) {
  if (const auto failed = enter("copy_attributes")) {
    return *failed;
  }
  Handle* const source = find(from);
  Handle* const target = find(to);
  if (source == nullptr || target == nullptr || source->node == nullptr ||
      target->node == nullptr) {
    return Status::Failed;
  }
  // Attributes belong to the node, so the change shows under all names of the target file.
  target->node->attributes = source->node->attributes;
  return Status::Done;
}

// The fake keeps no times, and writing takes nothing from its files.
Status FakeFileSystem::marks_of(NativeHandle file, FileMarks&) {
  if (const auto failed = enter("marks_of")) {
    return *failed;
  }
  // The marks are left as the caller passed them; only the handle is checked.
  return find(file) == nullptr ? Status::Failed : Status::Done;
}

Status FakeFileSystem::restore_privileges(NativeHandle file, const FileMarks&) {
  if (const auto failed = enter("restore_privileges")) {
    return *failed;
  }
  return find(file) == nullptr ? Status::Failed : Status::Done;
}

Status FakeFileSystem::restore_times(NativeHandle file, const FileMarks&) {
  if (const auto failed = enter("restore_times")) {
    return *failed;
  }
  return find(file) == nullptr ? Status::Failed : Status::Done;
}

Status FakeFileSystem::close(NativeHandle file) {
  // The handle is gone whatever the call reports.
  const std::optional<Status> failed = enter("close");
  // A handle that is not open gives Failed, even where another status was planned. Dropping the
  // last handle of a file without a name frees its node.
  if (m_handles.erase(file) == 0) {
    return Status::Failed;
  }
  return failed ? *failed : Status::Done;
}

Status FakeFileSystem::identify_at(const Folder& folder, const std::string& name,
                                   FileIdentity& identity) {
  if (const auto failed = enter("identify_at")) {
    return *failed;
  }
  // Uses node() and not resolve(), so a symbolic link is described itself, as kind Other.
  const std::shared_ptr<Node> found = node(path_in(folder, name));
  if (found == nullptr) {
    return Status::Missing;
  }
  identity = FileIdentity{1, found->index, found->links, found->content.size(),
                          found->link.empty() ? found->kind : FileKind::Other};
  return Status::Done;
}

Status FakeFileSystem::open_at(const Folder& folder, const std::string& name, NativeHandle& file) {
  if (const auto failed = enter("open_at")) {
    return *failed;
  }
  const std::shared_ptr<Node> found = node(path_in(folder, name));
  if (found == nullptr) {
    return Status::Missing;
  }
  if (!found->link.empty()) {
    return Status::Failed;  // a link, which is not followed
  }
  // The handle both reads and writes, so both permissions are needed.
  if (!found->readable || !found->writable) {
    return Status::Refused;
  }
  file = new_handle(Handle{found, {}, std::make_shared<std::uint64_t>(0), true, true});
  return Status::Done;
}

Status FakeFileSystem::create_exclusive_at(const Folder& folder, const std::string& name,
                                           NewFile who, NativeHandle& file) {
  if (const auto failed = enter("create_exclusive_at")) {
    return *failed;
  }
  const std::string path = path_in(folder, name);
  // The folder's rule is tested first, so a closed folder answers Refused even if the name is
  // taken.
  if (!m_folders[folder.path].takes_new_files) {
    return Status::Refused;
  }
  // A symbolic link counts as a taken name, even if its target is missing.
  if (node(path) != nullptr) {
    return Status::Exists;
  }
  auto created = new_node(FileKind::Regular);
  created->attributes = who == NewFile::OwnerOnly ? "private" : "mode of a new file";
  put(path, created);
  // Keeps a list of names created this way; files from create_unnamed_at() do not enter it.
  m_created.push_back(path);
  file = new_handle(Handle{created, {}, std::make_shared<std::uint64_t>(0), true, true});
  return Status::Done;
}

Status FakeFileSystem::create_unnamed_at(const Folder& folder, const std::string& /*name*/,
                                         NativeHandle& file) {
  if (const auto failed = enter("create_unnamed_at")) {
    return *failed;
  }
  if (!m_folders[folder.path].takes_new_files) {
    return Status::Refused;
  }
  auto created = new_node(FileKind::Regular);
  created->attributes = "private";
  // Without put() the file appears in no folder, and its handles alone keep it alive.
  file = new_handle(Handle{created, {}, std::make_shared<std::uint64_t>(0), true, true});
  return Status::Done;
}

Status FakeFileSystem::rename_at(const Folder& from, const std::string& name, NativeHandle /*file*/,
                                 const Folder& to, const std::string& leaf, Replace replace) {
  if (const auto failed = enter("rename_at")) {
    return *failed;
  }
  const std::string source = path_in(from, name);
  const std::string target = path_in(to, leaf);
  // Moves whatever has the name now, a link itself included; the handle is not consulted.
  const std::shared_ptr<Node> moved = node(source);
  if (moved == nullptr) {
    return Status::Missing;
  }
  if (m_folders[from.path].keeps_names || m_folders[to.path].keeps_names) {
    return Status::Refused;
  }
  if (replace == Replace::No && node(target) != nullptr) {
    return Status::Exists;
  }
  // `moved` keeps the node alive while it has no name. put() then takes the target name from any
  // file that had it.
  remove_name(source);
  put(target, moved);
  return Status::Done;
}

Status FakeFileSystem::unlink_at(const Folder& folder, const std::string& name) {
  if (const auto failed = enter("unlink_at")) {
    return *failed;
  }
  const std::string path = path_in(folder, name);
  if (node(path) == nullptr) {
    return Status::Missing;
  }
  // Tested after the lookup, so a missing name is Missing even in a folder that keeps its names.
  if (m_folders[folder.path].keeps_names) {
    return Status::Refused;
  }
  // Open handles go on working, and the file's size is not given back to free_space.
  remove_name(path);
  return Status::Done;
}

}  // namespace tarvok::testing
