#pragma once
// Russian texts for failed requests of the network components, and the form
// in which the windows show a failure.

#include <QString>

namespace arb::access {

// Which worker translates: the path-loader worker also knows the "was reset"
// phrase; the login and notice workers share its status texts; the update
// worker has texts of its own.
enum class HttpErrorTexts { PathLoader, LoginNotices, Update };

// The text for an HTTP status or transport error number `code` with the
// transport's `message`: a fixed text for the known statuses, else a fixed
// text when the message names a known failure (any letter case), else the
// message unchanged.
QString TranslateHTTPError(int code, const QString& message, HttpErrorTexts texts);

// The text a window shows: "(" + code + ") " + message for a code above 0,
// the message alone otherwise (a refusal -1, a fault without status 0).
QString ErrorDisplayText(int code, const QString& message);

} // namespace arb::access
