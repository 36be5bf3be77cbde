/*
 * Turns an Error into text in two ways: its identifier for logs, and a phrase for people. The
 * identifiers are generated from MIRVEL_ERRORS and follow the list by themselves, while the
 * phrases are written by hand, so a new entry needs a case in describeError too. Both functions
 * return views of string literals, which stay valid for the whole run and need no allocation.
 */
#include "utils/result.h"

std::string_view errorName(Error e) noexcept {
  switch (e) {
#define MIRVEL_ERROR_NAME(name) \
  case Error::name:             \
    return #name;
    // Expands to one case per list entry: X(IsDir) becomes case Error::IsDir: return "IsDir", the
    // # operator quoting the name. Renaming an entry therefore changes what the logs show.
    MIRVEL_ERRORS(MIRVEL_ERROR_NAME)
#undef MIRVEL_ERROR_NAME
  }
  // Reached only by a value outside the enum, such as a cast integer, since each listed entry has
  // returned above.
  return "Unknown";
}

// The phrases start in lower case and have no full stop, so a caller can set them after its own
// words. The switch has no default on purpose of coverage: a compiler that warns about unhandled
// enumerators can then point at an entry without a phrase.
std::string_view describeError(Error e) noexcept {
  switch (e) {
    case Error::OutOfMemory: return "out of memory";
    case Error::InvalidArgument: return "a value was not valid";
    case Error::InvalidCharacter: return "it holds a character that is not allowed";
    case Error::Overflow: return "a number is too large";
    // Both entries read the same to a person; errorName still tells them apart in a log.
    case Error::NotImplemented:
    case Error::NotYetImplemented: return "this is not supported yet";
    case Error::Unexpected: return "something unexpected went wrong";
    case Error::SystemResources: return "the system ran out of resources";
    case Error::FileNotFound: return "no such file";
    case Error::AccessDenied: return "permission denied";
    case Error::ReadOnlyFileSystem: return "the disk is read-only";
    case Error::IsDir: return "it is a folder";
    case Error::NotDir: return "a part of the path is not a folder";
    case Error::PathAlreadyExists: return "a file of that name already exists";
    case Error::NameTooLong: return "the name is too long";
    case Error::NoSpaceLeft: return "the disk is full";
    // Names neither reading nor writing. describeFileError, which knows the step, says "the system
    // could not read it" instead.
    case Error::InputOutput: return "the disk reported an error";
    case Error::EndOfStream: return "the file ended too soon";
    case Error::FileTooBig: return "the file is too big";
    case Error::NotRegularFile: return "it is not a regular file";
    case Error::SymlinkLoop: return "its symbolic links form a loop";
    case Error::WriteFailure:
    case Error::WriteFailed: return "it could not be written";
    case Error::ProcessFailed: return "the program could not be started";
    case Error::ThreadFailed: return "no thread could be started";
    case Error::Cancelled: return "it was cancelled";
    case Error::InvalidJson: return "it is not valid JSON";
    case Error::UnexpectedToken: return "it has a syntax error";
    case Error::MissingField: return "a required entry is missing";
    case Error::DuplicateField: return "an entry is given twice";
    case Error::InvalidFormat: return "it is not in the expected format";
    case Error::InvalidCsv: return "the CSV is not valid";
    case Error::MismatchedLanguageColumns: return "the CSVs do not have the same language columns";
    case Error::InvalidLanguageName: return "a language column has a name that is not allowed";
    case Error::RepeatedLanguageColumn: return "two language columns have the same name";
    case Error::MissingStamp: return "some lines have no ID";
    case Error::DuplicateLineId: return "two lines have the same ID";
    case Error::UnsupportedStateVersion: return "it was saved by a version this one cannot read";
    case Error::InvalidNumber: return "a number is not valid";
    case Error::InvalidEnumTag: return "a value is not one of those allowed";
    case Error::ParserError: return "the story has syntax errors";
    case Error::UnfaithfulFormat: return "formatting would have changed its meaning";
    case Error::CompilerError: return "the story has errors";
    case Error::IllegalOperation: return "the story did something that is not allowed";
    case Error::SymbolNotFound: return "a name is not declared";
    case Error::SymbolAlreadyDeclared: return "a name is declared twice";
    case Error::OutOfScope: return "a name is used outside its scope";
    case Error::NotInitialized: return "it could not be parsed";
    case Error::RuntimeError: return "the story stopped with an error";
    case Error::BoughNotFound: return "there is no such bough";
    case Error::InvalidChoice: return "there is no such choice";
    case Error::NetworkError: return "the network could not be reached";
    case Error::HttpError:
    case Error::HttpStatus: return "the server answered with an error";
    case Error::Timeout: return "it took too long";
    case Error::TlsFailure: return "the secure connection failed";
    case Error::InvalidUrl: return "the address is not valid";
    // Six rendering errors share one phrase, as the reader can do nothing different about each. To
    // learn whether it was AtlasFull or GlError, log errorName as well.
    case Error::SdlError:
    case Error::GlError:
    case Error::AtlasFull:
    case Error::FrameAlreadyStarted:
    case Error::NotInFrame:
    case Error::TransferBufferError: return "the window system reported an error";
    case Error::FileTreeNotLoaded: return "it could not be parsed";
    case Error::FileSourceNotLoaded: return "it could not be read";
  }
  // Same words as Error::Unexpected, so a value outside the enum still yields a readable message
  // rather than an empty one.
  return "something unexpected went wrong";
}
