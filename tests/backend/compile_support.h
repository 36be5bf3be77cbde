// Test helpers: compile a story written into a temporary folder and read
// back its listing and diagnostics.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "backend/bytecode.h"
#include "backend/compiler.h"
#include "backend/pipeline.h"
#include "module/module.h"
#include "types/class.h"
#include "types/value.h"

namespace compile_support {

// A folder of source files that lives as long as the object.
class StoryDir {
 public:
  explicit StoryDir(const std::map<std::string, std::string>& files) {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable string ending
    // in them.
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-compile-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    for (const auto& [path, text] : files) {
      const auto full = std::filesystem::path(root_) / path;
      // Lets a key name a file in a subfolder, such as "lib/a.qorl".
      std::filesystem::create_directories(full.parent_path());
      // The temporary stream closes at the end of the statement, so the text is on disk before
      // anything compiles it.
      std::ofstream(full, std::ios::binary) << text;
    }
  }
  ~StoryDir() {
    // The error_code overload does not throw on a failed removal, which would end the program from
    // a destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string path(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
};

// Members are destroyed in reverse order, so the folder goes last, after the module and bytecode
// made from it. When the module cannot be opened mod stays null, and the diagnostic helpers below
// must not be called.
struct Compiled {
  std::unique_ptr<StoryDir> dir;
  std::unique_ptr<module::Module> mod;
  Result<backend::bytecode::Bytecode> bytecode = std::unexpected(Error::Unexpected);

  bool ok() const { return bytecode.has_value(); }
  // Valid only when ok() is false; listing() needs the opposite.
  Error error() const { return bytecode.error(); }

  // The top-level listing followed by "fn NAME" and the listing of every
  // function and method in the constant pool.
  std::string listing() const {
    std::string out;
    types::instructions::printInstructions(out, bytecode->instructions);
    for (const auto& c : bytecode->constants) {
      if (!c.isObj()) continue;
      // Walks only the top-level constant pool, in pool order; an unnamed function is listed as
      // "?".
      if (const auto* fn = c.asObj()->tryAs<types::value::FunctionObj>()) {
        out += "\nfn " + fn->name.value_or("?") + "\n";
        types::instructions::printInstructions(out, fn->inst);
      } else if (const auto* cls = c.asObj()->tryAs<types::class_::ClassObj>()) {
        for (const auto& m : cls->cls.methods) {
          out += "\nfn " + cls->cls.name + "." + m.name + "\n";
          types::instructions::printInstructions(out, m.value.asObj()->as<types::value::FunctionObj>().inst);
        }
      }
    }
    return out;
  }
  // Skips warnings and returns null when there is no error. The pointer refers into mod->errors,
  // so it must not outlive this object.
  const frontend::error::CompilerErr* firstError() const {
    for (const auto& e : mod->errors)
      if (e.severity == frontend::error::Severity::error) return &e;
    return nullptr;
  }
  std::vector<const frontend::error::CompilerErr*> warnings() const {
    std::vector<const frontend::error::CompilerErr*> out;
    for (const auto& e : mod->errors)
      if (e.severity == frontend::error::Severity::warning) out.push_back(&e);
    return out;
  }
  // The warnings' messages, in order.
  std::vector<std::string> warningMessages() const {
    std::vector<std::string> out;
    for (const auto* w : warnings()) out.push_back(w->message);
    return out;
  }
  // The source text a token covers.
  std::string textOf(const frontend::token::Token& t) const {
    // A token carries the index of its file, so text from an imported file resolves too; a file
    // without loaded source gives an empty string.
    const auto* f = mod->files[t.file];
    return f->source ? std::string(t.text(*f->source)) : std::string();
  }
};

// Fails at one of two stages: opening the module, which leaves only an error code, or generating
// bytecode, where mod is already stored and its diagnostics can still be read.
inline Compiled compileFiles(const std::map<std::string, std::string>& files, const std::string& main = "main.qorl") {
  Compiled out;
  out.dir = std::make_unique<StoryDir>(files);
  auto m = module::Module::init(out.dir->path(main));
  if (!m) {
    out.bytecode = std::unexpected(m.error());
    return out;
  }
  out.mod = std::move(*m);
  out.bytecode = backend::pipeline::generateBytecode(*out.mod);
  return out;
}

inline Compiled compileSource(const std::string& source) { return compileFiles({{"main.qorl", source}}); }

}  // namespace compile_support
