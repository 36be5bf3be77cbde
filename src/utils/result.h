// Program-wide error codes and the Result type every fallible function returns.
#pragma once

#include <expected>
#include <string_view>

// Each entry is one named error. Keep related errors together and add new ones
// inside their group; the name is what log lines and views show ("error." + name).
#define MIRVEL_ERRORS(X)      \
  /* general */               \
  X(OutOfMemory)              \
  X(InvalidArgument)          \
  X(InvalidCharacter)         \
  X(Overflow)                 \
  X(NotImplemented)           \
  X(Unexpected)               \
  X(SystemResources)          \
  /* files and processes */   \
  X(FileNotFound)             \
  X(AccessDenied)             \
  X(ReadOnlyFileSystem)       \
  X(IsDir)                    \
  X(NotDir)                   \
  X(PathAlreadyExists)        \
  X(NameTooLong)              \
  X(NoSpaceLeft)              \
  X(InputOutput)              \
  X(EndOfStream)              \
  X(FileTooBig)               \
  X(NotRegularFile)           \
  X(SymlinkLoop)              \
  X(WriteFailure)             \
  X(WriteFailed)              \
  X(ProcessFailed)            \
  X(ThreadFailed)             \
  X(Cancelled)                \
  /* data formats */          \
  X(InvalidJson)              \
  X(UnexpectedToken)          \
  X(MissingField)             \
  X(DuplicateField)           \
  X(InvalidFormat)            \
  X(InvalidCsv)               \
  X(MismatchedLanguageColumns) \
  X(InvalidLanguageName)      \
  X(RepeatedLanguageColumn)   \
  X(MissingStamp)             \
  X(DuplicateLineId)          \
  X(UnsupportedStateVersion)  \
  X(InvalidNumber)            \
  X(InvalidEnumTag)           \
  /* language */              \
  X(ParserError)              \
  X(UnfaithfulFormat)         \
  X(CompilerError)            \
  X(IllegalOperation)         \
  X(SymbolNotFound)           \
  X(SymbolAlreadyDeclared)    \
  X(OutOfScope)               \
  X(NotInitialized)           \
  X(NotYetImplemented)        \
  X(RuntimeError)             \
  X(BoughNotFound)            \
  X(InvalidChoice)            \
  /* network */               \
  X(NetworkError)             \
  X(HttpError)                \
  X(Timeout)                  \
  X(HttpStatus)               \
  X(TlsFailure)               \
  X(InvalidUrl)               \
  /* platform and rendering */ \
  X(SdlError)                 \
  X(GlError)                  \
  X(AtlasFull)                \
  X(FrameAlreadyStarted)      \
  X(NotInFrame)               \
  X(TransferBufferError)      \
  /* views */                 \
  X(FileTreeNotLoaded)        \
  X(FileSourceNotLoaded)

enum class Error {
#define MIRVEL_ERROR_ENUM(name) name,
  MIRVEL_ERRORS(MIRVEL_ERROR_ENUM)
#undef MIRVEL_ERROR_ENUM
};

template <class T>
using Result = std::expected<T, Error>;

// The error's name without prefix, e.g. "OutOfMemory": for log lines.
std::string_view errorName(Error e) noexcept;

// What happened, in words a writer reads ("the disk is full", "no such
// file", "the file is read-only"), never the error's name: every message the
// window shows says an error this way (utils::describeFileError and
// utils::describeWriteError word a few file errors for their step, and fall
// back to this).
std::string_view describeError(Error e) noexcept;

// Evaluates a Result and, when it holds an error, returns that error from the
// enclosing function, whatever value type either Result has. One statement,
// so it may stand alone under an if.
#define MIRVEL_TRY(expr)                                                                 \
  do {                                                                                   \
    if (auto mirvel_try_result_ = (expr); !mirvel_try_result_)                           \
      return std::unexpected(mirvel_try_result_.error());                                \
  } while (false)
