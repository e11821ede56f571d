// Writing the program's messages (messages/messages.h) to the log: the one
// place that turns their UTF-8 bytes into wxString text. Every line goes
// through wxLogMessage (or wxLogError) with "%s", so a '%' in a path or a
// reason reaches the log as it stands.
#pragma once

#include <wx/log.h>
#include <wx/string.h>

// A table text (or any UTF-8 text) as a wxString.
inline wxString messageText(const char* utf8)
{
    return wxString::FromUTF8(utf8);
}

// A table text with values put in: utf8Format is one of the formats of
// messages/messages.h, args its values (wxString for %s).
template <typename... Args>
wxString formatMessage(const char* utf8Format, const Args&... args)
{
    return wxString::Format(messageText(utf8Format), args...);
}

// Writes one line to the log.
inline void logMessage(const wxString& line)
{
    wxLogMessage(wxT("%s"), line);
}

inline void logMessage(const char* utf8)
{
    logMessage(messageText(utf8));
}

// Writes one error line to the log (shown with the log's error mark).
inline void logError(const char* utf8)
{
    wxLogError(wxT("%s"), messageText(utf8));
}
