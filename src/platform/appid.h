#pragma once
/// The application id: the name of the desktop entry, the icon, the metadata and the
/// login entry. The build reads it from here for the installed file names.
#define TARNIK_APP_ID "org.tarnik.Tarnik"
