// Dialog resources of the progress dialog tests.
#pragma once

#define IDD_TEST_NAMED_PROGRESS 300
#define IDD_TEST_MISSING 301  // no resource has this id
