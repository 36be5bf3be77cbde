// The project's symbol index: what the story's names are and where they are
// used, per script file.
//
// For every indexed file the index keeps six lists, all filled from one parse
// of the file: the declarations visible to the whole project (plus a divert
// location for every bough, fork and choice), the speakers of its dialogue
// lines, the tree of places a divert can reach, the declarations visible only
// inside a range of lines, every identifier occurrence, and the coloured spans
// the editor draws. A seventh table counts the speakers of all files.
//
// Everything is stored per file, so re-indexing a file touches only its own
// entries: `indexFile` drops the old entries first, parses the file in a
// throw-away module and stores what the two walks collected. The walks write
// into a `Collector` and need no index, so the editor can colour the text
// being edited (`replaceSemanticTokens`) without touching the other tables.
//
// An index has no lock and no global state: the indexing thread fills a
// private one while the main thread reads and changes the live one.
//
// Names: every name and qualified name a record holds is a view into the
// index's name pool (`names`), where each distinct text is stored once; the
// views stay valid while the index lives, across re-indexing and removal of
// files. Records built by hand for an index must intern their texts there
// too (or in any pool that outlives the index).
//
// Positions: symbols, scope symbols, targets and identifier uses are 1-based
// (line, byte column); semantic tokens are 0-based. The lexer counts columns
// from after a byte-order mark; every column taken from a token on the first
// line of such a file is moved by the mark's three bytes, so all positions are
// byte columns of the text as the editor holds it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/name_pool.h"
#include "analysis/path_map.h"
#include "frontend/ast.h"
#include "utils/result.h"

namespace analysis {

// An optional value kept on the heap: 8 bytes in its owner, for fields most
// records leave empty. Reads like std::optional.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(std::nullopt_t) noexcept {}
  Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(Boxed&&) noexcept = default;
  Boxed& operator=(T value) {
    value_ = std::make_unique<T>(std::move(value));
    return *this;
  }
  Boxed& operator=(std::nullopt_t) noexcept {
    value_.reset();
    return *this;
  }

  bool has_value() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  T& operator*() noexcept { return *value_; }
  const T& operator*() const noexcept { return *value_; }
  T* operator->() noexcept { return value_.get(); }
  const T* operator->() const noexcept { return value_.get(); }
  // The heap block, or null.
  const T* get() const noexcept { return value_.get(); }
  void reset() noexcept { value_.reset(); }

  friend bool operator==(const Boxed& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend bool operator==(const Boxed& a, const Boxed& b) {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }

 private:
  std::unique_ptr<T> value_;
};

class SymbolIndex {
 public:
  enum class SymbolKind : std::uint8_t { variable = 0, function = 1, class_ = 2, enum_ = 3, bough = 4, divert_location = 5 };

  enum class TokenClass : std::uint8_t {
    variable = 0,
    function = 1,
    parameter = 2,
    class_name = 3,
    enum_name = 4,
    bough = 5,
    speaker = 6,
    divert_target = 7,
  };

  // Field and method names of a class, in declaration order.
  struct ClassInfo {
    std::vector<std::string> field_names;
    std::vector<std::string> method_names;  // the function members; other members are skipped
  };

  // What a variable's initialiser says about its value.
  struct TypeHint {
    enum class Tag : std::uint8_t { instance = 0, list = 1, set = 2, map = 3, string = 4, number = 5, bool_ = 6, unknown = 7 };
    Tag tag = Tag::unknown;
    std::string_view class_name;  // tag instance only (interned)

    friend bool operator==(const TypeHint&, const TypeHint&) = default;
  };

  // One project-visible declaration or divert location, 80 bytes. Sources
  // stay under 4 GiB, so 32 bits hold every position; what only some kinds
  // have lives on the heap.
  struct Symbol {
    std::string_view name;  // interned; for a divert location the qualified name
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::unique_ptr<ClassInfo> class_info;                 // classes only
    std::unique_ptr<std::vector<std::string>> enum_values;  // enums only
    Boxed<std::vector<std::string>> params;                // functions only
    Boxed<TypeHint> value_type;                            // variables only
    SymbolKind kind = SymbolKind::variable;
    std::array<char, 17> line_id{};  // meaningful when has_line_id
    bool has_line_id = false;        // divert locations only
    // The ID was written in the source. Otherwise the parser made it up and it
    // changes on every parse: saves key such a location's visits by its name.
    bool line_id_written = false;
    bool is_mutable = true;          // false for a top-level `const`

    std::string_view lineId() const noexcept { return {line_id.data(), line_id.size()}; }
  };

  // A declaration visible within lines scope_start..scope_end (inclusive).
  // The kind sits before the type, in room the positions leave: 56 bytes.
  struct ScopeSymbol {
    std::string_view name;  // interned
    std::uint32_t line = 0;  // of the declaring token
    std::uint32_t scope_start = 0;
    std::uint32_t scope_end = 0;
    SymbolKind kind = SymbolKind::variable;  // variable, function, class_ or enum_
    TypeHint value_type;
  };

  // A bough or named fork; a target owns its children.
  struct DivertTarget {
    std::string_view name;  // short name (interned, as the qualified name)
    std::string_view qualified_name;
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;
    std::vector<std::unique_ptr<DivertTarget>> children;  // source order
    DivertTarget* parent = nullptr;                       // not owning
    bool is_fork = false;
  };

  // 24 bytes: a file has one per name it uses.
  struct IdentUse {
    std::string_view name;  // interned
    std::uint32_t line = 0;
    std::uint32_t column = 0;
  };

  // A coloured span (0-based line and byte column, length in bytes), 12
  // bytes: a file has one per name it uses. Sources stay under 4 GiB, so 32
  // bits hold each position; a name's length is kept in 24 bits (longer ones
  // are cut to kMaxTokenLength).
  static constexpr std::uint32_t kMaxTokenLength = (1u << 24) - 1;
  struct SemanticToken {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::uint32_t length : 24 = 0;
    TokenClass kind : 8 = TokenClass::variable;

    friend bool operator==(const SemanticToken&, const SemanticToken&) = default;
  };

  // A file's semantic tokens, read only and shared: the colouring thread
  // keeps the very list it hands over for its next incremental parse, so a
  // large story's tokens are held once, not once on each side. A list is
  // never changed once made (a new one replaces it), so any number of
  // threads may read it at once.
  //
  // Packed: a story has one token per name it uses, and at 12 bytes a token
  // they cost as much as a third of its text. Tokens are coded in blocks of
  // kBlock, about three bytes each: a byte with the kind and how the line
  // moved from the token before, then the column (from the previous token's
  // on the same line, else from the line's start) and the length as
  // variable-length numbers. A block's header keeps its first token's line
  // and where its bytes start, so reading token i decodes at most kBlock
  // tokens, and a line's tokens are found by a binary search over the
  // headers. Tokens read as they went in, in the order they went in.
  //
  // A block's header also keeps the index of its first token, so blocks may
  // hold fewer than kBlock: a list made from another (the colouring splicing
  // a slice into the list it had) copies the other's whole blocks as they
  // are, moving only their headers' lines, and codes just the tokens around
  // the slice.
  class SemanticTokens {
    struct Packed;

   public:
    using List = std::vector<SemanticToken>;
    static constexpr std::size_t kBlock = 32;

    // Reads tokens in order, decoding each from the one before; a jump
    // decodes from the start of the block it lands in.
    class const_iterator {
     public:
      using iterator_category = std::random_access_iterator_tag;
      using iterator_concept = std::random_access_iterator_tag;
      using value_type = SemanticToken;
      using difference_type = std::ptrdiff_t;
      using reference = SemanticToken;
      using pointer = const SemanticToken*;

      const_iterator() = default;
      SemanticToken operator*() const noexcept { return token_; }
      const SemanticToken* operator->() const noexcept { return &token_; }
      SemanticToken operator[](difference_type n) const noexcept { return *(*this + n); }
      std::size_t index() const noexcept { return i_; }

      const_iterator& operator++() noexcept;
      const_iterator operator++(int) noexcept {
        auto c = *this;
        ++*this;
        return c;
      }
      const_iterator& operator--() noexcept { return *this -= 1; }
      const_iterator operator--(int) noexcept {
        auto c = *this;
        --*this;
        return c;
      }
      const_iterator& operator+=(difference_type n) noexcept;
      const_iterator& operator-=(difference_type n) noexcept { return *this += -n; }
      friend const_iterator operator+(const_iterator a, difference_type n) noexcept { return a += n; }
      friend const_iterator operator+(difference_type n, const_iterator a) noexcept { return a += n; }
      friend const_iterator operator-(const_iterator a, difference_type n) noexcept { return a -= n; }
      friend difference_type operator-(const const_iterator& a, const const_iterator& b) noexcept {
        return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
      }
      friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept { return a.i_ == b.i_; }
      friend auto operator<=>(const const_iterator& a, const const_iterator& b) noexcept { return a.i_ <=> b.i_; }

     private:
      friend class SemanticTokens;
      const_iterator(const Packed* packed, std::size_t i) noexcept;
      void seek(std::size_t i) noexcept;
      void decode() noexcept;

      const Packed* packed_ = nullptr;
      std::size_t i_ = 0;
      std::size_t block_ = 0;  // the block holding token i_
      std::size_t pos_ = 0;  // the byte after token i_'s code
      SemanticToken token_{};
    };
    using iterator = const_iterator;
    using value_type = SemanticToken;
    using size_type = std::size_t;

    // Codes tokens one at a time, in the order they are to be read.
    class Builder {
     public:
      void reserve(std::size_t tokens);
      void push_back(const SemanticToken& t);
      // Appends the tokens [from, to) of `list` with their lines moved by
      // `lineShift`: its whole blocks are copied, not decoded.
      void append(const SemanticTokens& list, const_iterator from, const_iterator to, std::int64_t lineShift);
      // The list of the tokens pushed (the builder is emptied).
      SemanticTokens finish();

     private:
      std::vector<std::uint8_t> bytes_;
      std::vector<std::uint32_t> blocks_;  // per block: first token's line, its first byte, its first index
      std::size_t count_ = 0;
      std::size_t in_block_ = kBlock;  // tokens in the last block; kBlock: the next starts a block
      SemanticToken prev_{};
    };

    SemanticTokens() = default;
    // Implicit: a list made is handed on as it is.
    SemanticTokens(const List& tokens);
    SemanticTokens(std::initializer_list<SemanticToken> tokens) : SemanticTokens(List(tokens)) {}

    std::size_t size() const noexcept;
    bool empty() const noexcept { return size() == 0; }
    SemanticToken operator[](std::size_t i) const noexcept { return *(begin() + static_cast<std::ptrdiff_t>(i)); }
    SemanticToken front() const noexcept { return *begin(); }
    SemanticToken back() const noexcept { return (*this)[size() - 1]; }
    const_iterator begin() const noexcept { return {packed_.get(), 0}; }
    const_iterator end() const noexcept { return {packed_.get(), size()}; }
    // The first token on `line` or a later one, and the first on a later one.
    const_iterator lineBegin(std::uint32_t line) const noexcept;
    std::pair<const_iterator, const_iterator> onLine(std::uint32_t line) const noexcept;
    // The tokens spelled out.
    List toVector() const;
    // Heap bytes held (the list's, whoever else shares it).
    std::size_t heldBytes() const noexcept;
    // Whether this holder is the list's only one (its heap block is freed with it).
    bool sole() const noexcept { return packed_.use_count() == 1; }
    // Whether both hold the very same list (or none).
    bool sameList(const SemanticTokens& other) const noexcept { return packed_ == other.packed_; }

    friend bool operator==(const SemanticTokens& a, const SemanticTokens& b) noexcept;
    friend bool operator==(const SemanticTokens& a, const List& b) noexcept;

   private:
    explicit SemanticTokens(std::shared_ptr<const Packed> packed) noexcept : packed_(std::move(packed)) {}
    std::shared_ptr<const Packed> packed_;
  };

  // The six lists gathered while one file is walked. Their names are
  // interned in `pool` when one is given (indexing gives the index's own),
  // else in the collector's own pool, which `store` hands to the index.
  struct Collector {
    Collector() = default;
    explicit Collector(NamePool* into) : pool(into) {}

    std::vector<Symbol> symbols;
    std::vector<std::string_view> file_speakers;
    std::vector<std::unique_ptr<DivertTarget>> divert_targets;  // roots
    std::vector<ScopeSymbol> scope_symbols;
    std::vector<IdentUse> ident_uses;
    std::vector<SemanticToken> semantic_tokens;
    // Added to the column of every token on line 1: 3 when the source begins
    // with a byte-order mark (see `bomShift`), else 0.
    std::uint64_t first_line_shift = 0;
    NamePool* pool = nullptr;
    NamePool own_names;
    // A divert location named after a line ID the parser made up gets a new
    // name on every parse: such names are kept apart, with their file, so
    // re-indexing does not pile them up in the shared pool. `store` moves
    // them into one block of the file's own (`made_up_names`).
    NamePool made_up;
    std::vector<std::size_t> made_up_symbols;  // indexes into `symbols`
    // Off when only the semantic tokens are wanted: names are not kept then
    // (records get the text they were given, valid during the walk at most,
    // and never read back).
    bool keep_names = true;

    std::string_view name(std::string_view text) {
      if (!keep_names) return text;
      return (pool != nullptr ? *pool : own_names).intern(text);
    }
    std::string_view madeUpName(std::string_view text) { return keep_names ? made_up.intern(text) : std::string_view(); }
    // A name the walk reads back (a target's qualified name is the prefix of
    // what lies inside it): always kept.
    std::string_view keptName(std::string_view text) {
      return keep_names ? name(text) : own_names.intern(text);
    }
    void freeAll();
  };

  // One result of the reference search.
  struct Reference {
    std::string path;
    std::uint64_t line = 0;    // 1-based
    std::uint64_t column = 0;  // 1-based byte column
    std::string context;       // the source line, trimmed; empty when the line is not there
  };

  // Reads a whole file for the reference search. Tests count the calls.
  using FileReader = std::function<Result<std::string>(const std::string& path)>;

  SymbolIndex() = default;
  SymbolIndex(SymbolIndex&&) noexcept = default;
  SymbolIndex& operator=(SymbolIndex&&) noexcept = default;
  SymbolIndex(const SymbolIndex&) = delete;
  SymbolIndex& operator=(const SymbolIndex&) = delete;

  // --- Tables (read freely; change only through the functions below) -----
  // Every name the records below hold; see the top of this file.
  NamePool names;
  PathMap<std::vector<Symbol>> symbols;
  // Every speaker name of every file, with the number of dialogue lines that
  // name it; a name is present exactly while some file's list holds it.
  PathMap<std::size_t> speakers;
  // Per file: the names of its divert locations whose line ID the parser
  // made up (see `Collector::made_up`), in one block freed with the file.
  PathMap<std::unique_ptr<char[]>> made_up_names;
  PathMap<std::vector<std::string_view>> file_speakers;  // one entry per line naming a speaker, walk order
  PathMap<std::vector<std::unique_ptr<DivertTarget>>> divert_targets;  // roots per file
  PathMap<std::vector<ScopeSymbol>> scope_symbols;
  PathMap<std::vector<IdentUse>> ident_uses;
  PathMap<SemanticTokens> semantic_tokens;  // sorted by (line, column)

  // How the reference search reads files (defaults to a module load).
  FileReader read_file;

  // --- Indexing ------------------------------------------------------------
  // (Re)indexes one script file. Old entries go first, whatever follows; a
  // file that cannot be loaded is logged (scope qorl) and left without
  // entries; a file with syntax errors yields what parsed. Raising `cancel`
  // (from another thread) abandons the parse at its next token and leaves
  // the file without entries.
  void indexFile(std::string_view path, const std::atomic<bool>* cancel = nullptr);
  // Drops the path from every per-file table. Unknown paths are ignored.
  void removeFile(std::string_view path);
  // Recounts the speaker table from every file's speaker list.
  void rebuildSpeakers();
  // Moves every file of `other` into this index (replacing the entries of a
  // path both hold) and recounts the speakers; `other` is left empty.
  void absorb(SymbolIndex&& other);
  // Moves a collector's lists into the tables under `path`, replacing what
  // the path had; semantic tokens are sorted first.
  void store(std::string_view path, Collector&& collected);

  // Replaces only the path's semantic tokens with those of a tree the caller
  // parsed from `source` (the text being edited); the other tables stay.
  void replaceSemanticTokens(std::string_view path, utils::arena::Slice<frontend::ast::Statement> statements,
                             std::string_view source);
  // Parses `text` in a throw-away module without a root and, when that
  // reports no error and yields a tree, replaces the path's semantic tokens
  // from it. Returns whether they were replaced; otherwise the old ones stay.
  bool refreshSemanticTokens(std::string_view path, std::string_view text);
  // The semantic tokens of `text` parsed alone, under the rules of
  // refreshSemanticTokens, sorted; none when the parse reports an error.
  // Touches no index, so it may run on any thread.
  static std::optional<std::vector<SemanticToken>> semanticTokensOf(std::string_view text);
  // Where a top-level statement of a parsed text begins (its first token;
  // comments are left out): byte offset and 0-based line.
  struct StatementStart {
    std::size_t offset = 0;
    std::uint32_t line = 0;
    friend bool operator==(const StatementStart&, const StatementStart&) = default;
  };
  struct SemanticParse {
    std::vector<SemanticToken> tokens;    // as semanticTokensOf gives them
    std::vector<StatementStart> starts;   // in text order
  };
  // semanticTokensOf, with the starts of the top-level statements the tokens
  // came from: a follower of the text re-parses only the statements an edit
  // touched. Raising `cancel` (from any thread) abandons the parse at its
  // next token: it then gives none.
  static std::optional<SemanticParse> semanticParseOf(std::string_view text,
                                                      const std::atomic<bool>* cancel = nullptr);
  // Replaces only the path's semantic tokens (sorted by the caller); returns
  // the ones they replace, for the caller to free where it suits.
  SemanticTokens setSemanticTokens(std::string_view path, SemanticTokens tokens);

  // --- The walks -------------------------------------------------------------
  // The declaration walk: symbols, divert targets and locations, scope
  // symbols and speakers of `statements`, visible in scopeStart..scopeEnd.
  static void collectFromStatements(utils::arena::Slice<frontend::ast::Statement> statements, std::uint64_t scopeStart,
                                    std::uint64_t scopeEnd, DivertTarget* parent, std::string_view prefix,
                                    bool topLevel, Collector& out);
  // The use walk: identifier uses and semantic tokens. `params` are the
  // parameter names of the enclosing function, or empty. Each node adds what
  // it names itself and hands its children on through `forEachChild`.
  static void collectIdentifiersFromStatements(utils::arena::Slice<frontend::ast::Statement> statements,
                                               Collector& out, utils::arena::Slice<std::string_view> params);
  static void collectIdentifiersFromStatement(const frontend::ast::Statement& statement, Collector& out,
                                              utils::arena::Slice<std::string_view> params);
  static void collectIdentifiersFromExpression(const frontend::ast::Expression& expression, Collector& out,
                                               utils::arena::Slice<std::string_view> params);
  static void collectIdentifierUse(Collector& out, std::string_view name, std::uint64_t line, std::uint64_t column);
  // Both walks over a whole file's statements, as indexing runs them.
  static void collectFile(utils::arena::Slice<frontend::ast::Statement> statements, std::string_view source,
                          Collector& out);
  // 3 when `source` begins with a UTF-8 byte-order mark, else 0.
  static std::uint64_t bomShift(std::string_view source) noexcept;
  // A target named `name` qualified by `prefix` ("prefix.name", or the name
  // alone under an empty prefix).
  static std::unique_ptr<DivertTarget> createDivertTarget(Collector& out, bool isFork, std::string_view name,
                                                          std::string_view prefix, std::uint64_t startLine,
                                                          std::uint64_t endLine);
  static std::string qualify(std::string_view prefix, std::string_view name);

  // --- Lookups -----------------------------------------------------------------
  // Search order: the files in the symbols table's iteration order (fixed for
  // an unchanged index), each file's symbols in walk order; first match wins.
  // Returned pointers stay valid until the index changes.
  const Symbol* findTopLevelSymbol(std::string_view name) const;
  // The class information of the first `class` symbol named `name`; null when
  // there is none or that first one has none.
  const ClassInfo* lookupClassInfo(std::string_view name) const;
  // The value names of the first `enum` symbol named `name`; null likewise.
  const std::vector<std::string>* lookupEnumInfo(std::string_view name) const;
  // The first node of the subtree, in pre-order, whose short name is `name`.
  static const DivertTarget* findDivertTargetRecursive(const DivertTarget& target, std::string_view name);
  // Every use of `name` across the indexed files with its source line,
  // sorted by path bytes then line (same-line uses keep their order). With
  // maxResults above 0 collection stops at that many, before sorting. A file
  // is read only when it holds a use, and only once; unreadable files are
  // left out.
  std::vector<Reference> findReferencesInternal(std::string_view name, std::size_t maxResults) const;
  // Every use of `name` in `text` read as the file at `path` (an open tab's
  // text, unsaved edits and all), found as indexing finds them, ordered by
  // line and column. Touches no index. Errors: those of loading the module
  // (the file's folder is gone, lack of memory).
  static Result<std::vector<Reference>> referencesInText(std::string_view path, std::string_view text,
                                                         std::string_view name);

  // Find references caps the search; rename takes every use.
  static constexpr std::size_t kFindReferencesCap = 50;
  static constexpr std::size_t kRenameCap = 0;
};

}  // namespace analysis
