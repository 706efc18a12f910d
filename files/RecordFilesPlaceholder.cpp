// The recorded-files list and its actions live in this folder; this file keeps the library
// buildable until they do.
