#pragma once

// The service id handed to the region-selection and drawing library.
inline constexpr int kScreenshotServiceID = 1001;
