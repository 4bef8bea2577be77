# Product settings that are not code: addresses the plug-in talks to or shows.
set(KORVID_VENDOR_URL "https://www.pellam-audio.com" CACHE STRING "Vendor web site in the VST3 factory information")
set(KORVID_VENDOR_EMAIL "support@pellam-audio.com" CACHE STRING "Vendor e-mail in the VST3 factory information")
set(KORVID_PRODUCT_URL "https://www.pellam-audio.com/korvid" CACHE STRING "Product page opened from the editor")
set(KORVID_UPDATE_BASE_URL "https://www.pellam-audio.com" CACHE STRING "Base address of the update-check server")
