// A file system in memory for tests: folders of named files, symbolic and
// hard links, FIFOs and devices, with every primitive call counted, and any
// one of them made to fail or to find the world changed by another process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "file_system.h"

namespace tarvok::testing {

class FakeFileSystem final : public FileSystem {
 public:
  struct Node {
    FileKind kind = FileKind::Regular;
    std::string content;     // of a regular file; what a FIFO or device was given
    std::string attributes;  // what copy_attributes() copies: mode, owner, and the rest
    std::string link;        // what a symbolic link leads to
    std::uint64_t index = 0;
    std::uint64_t links = 0;  // names
    bool readable = true;
    bool writable = true;
  };
  struct FolderRules {
    bool takes_new_files = true;
    bool keeps_names = false;
  };

  FakeFileSystem();
  ~FakeFileSystem() override;

  // --- The world ---

  // A regular file at `name` ("folder/leaf", or a leaf of the current
  // folder "."), made with its folder if need be.
  std::shared_ptr<Node> add_file(const std::string& name, const std::string& content,
                                 const std::string& attributes = "mode 644");
  std::shared_ptr<Node> add_special(const std::string& name, FileKind kind);
  void add_symbolic_link(const std::string& name, const std::string& target);
  // A second name for the file `existing`; it replaces what `name` held.
  void add_hard_link(const std::string& name, const std::string& existing);
  void remove_name(const std::string& name);
  FolderRules& folder(const std::string& path);

  // The identity that opening `name` would give, without a call.
  FileIdentity identity_of(const std::string& name) const;
  // The file at `name`, not through a link; null when there is none.
  std::shared_ptr<Node> node(const std::string& name) const;
  std::optional<std::string> content(const std::string& name) const;
  // Every name there is, in order.
  std::vector<std::string> names() const;
  // Names that create_exclusive_at() made, whether or not they are gone.
  const std::vector<std::string>& created_names() const { return m_created; }
  // Handles not closed yet.
  std::size_t open_handles() const { return m_handles.size(); }

  // --- What the calls meet ---

  // Calls so far, one word each ("open", "read", ...).
  const std::vector<std::string>& calls() const { return m_calls; }
  // The `number`th call (from 1) fails with `status` and does nothing.
  void fail_call(std::size_t number, Status status);
  // Every call of `primitive` fails with `status` and does nothing.
  void fail_every(const std::string& primitive, Status status);
  // Runs `change` just before the `number`th call of `primitive`.
  void before_call(const std::string& primitive, std::size_t number, std::function<void()> change);
  // What one read hands out at the most.
  std::size_t read_size = 1 << 20;
  // How many more bytes regular files may hold in all; a write or a
  // reservation beyond fails.
  std::uint64_t free_space = UINT64_MAX;

  // --- FileSystem ---
  Status open(const std::string& name, Access access, NativeHandle& file) override;
  bool is_stream(const std::string& name) override;
  // Names no open file of its own.
  Status open_own_stream(const std::string&, NativeHandle&) override { return Status::Missing; }
  Status link_target(const std::string& name, std::string& target) override;
  Status shared_folder_allows(const std::string& name, NativeHandle file) override;
  Status shared_folder_allows(const Folder& folder, NativeHandle file) override;
  Status open_parent(const std::string& path, Folder& folder, std::string& leaf) override;
  Status open_temporary_folder(Folder& folder) override;
  Status read(NativeHandle file, char* buffer, std::size_t size, std::size_t& got) override;
  Status write(NativeHandle file, const char* bytes, std::size_t size,
               std::size_t& written) override;
  Status rewind(NativeHandle file) override;
  Status identify(NativeHandle file, FileIdentity& identity) override;
  Status duplicate(NativeHandle file, NativeHandle& copy) override;
  Status lock(NativeHandle file) override;
  Status reserve(NativeHandle file, std::uint64_t from, std::uint64_t size) override;
  Status next_write_at(NativeHandle file, std::uint64_t& place) override;
  Status truncate(NativeHandle file, std::uint64_t size) override;
  Status copy_attributes(NativeHandle from, NativeHandle to) override;
  Status marks_of(NativeHandle file, FileMarks& marks) override;
  Status restore_privileges(NativeHandle file, const FileMarks& marks) override;
  Status restore_times(NativeHandle file, const FileMarks& marks) override;
  Status close(NativeHandle file) override;
  Status identify_at(const Folder& folder, const std::string& name,
                     FileIdentity& identity) override;
  Status open_at(const Folder& folder, const std::string& name, NativeHandle& file) override;
  Status create_exclusive_at(const Folder& folder, const std::string& name, NewFile who,
                             NativeHandle& file) override;
  Status create_unnamed_at(const Folder& folder, const std::string& name,
                           NativeHandle& file) override;
  Status rename_at(const Folder& from, const std::string& name, NativeHandle file, const Folder& to,
                   const std::string& leaf, Replace replace) override;
  Status unlink_at(const Folder& folder, const std::string& name) override;

 private:
  struct Handle {
    std::shared_ptr<Node> node;  // null for a folder
    std::string folder;          // the path of an open folder
    std::shared_ptr<std::uint64_t> position;
    bool can_read = false;
    bool can_write = false;
  };

  // Counts the call; the status it must fail with, if it must.
  std::optional<Status> enter(const char* primitive);
  std::shared_ptr<Node> new_node(FileKind kind);
  std::shared_ptr<Node> resolve(const std::string& name) const;
  NativeHandle new_handle(Handle handle);
  Handle* find(NativeHandle file);
  std::string path_in(const Folder& folder, const std::string& name) const;
  void put(const std::string& name, std::shared_ptr<Node> node);

  std::map<std::string, std::shared_ptr<Node>> m_names;
  std::map<std::string, FolderRules> m_folders;
  std::map<NativeHandle, Handle> m_handles;
  NativeHandle m_next_handle = 3;
  std::uint64_t m_next_index = 1;
  std::vector<std::string> m_calls;
  std::vector<std::string> m_created;
  std::map<std::size_t, Status> m_failing_calls;
  std::map<std::string, Status> m_failing_primitives;
  std::map<std::pair<std::string, std::size_t>, std::function<void()>> m_changes;
  std::map<std::string, std::size_t> m_counts;
};

}  // namespace tarvok::testing
