// The node's product and deployment information, asked of the platform's product-information
// program ("iproduct_impl", one question per run, the answer on its standard output). What does
// not change while the node runs (the deployment, the installed products and components) is read
// once into a cache; every other question runs the program again. The runtime start-up takes the
// product version from here, the counter store its deployment profile. Any thread may call: the
// cache is filled under a lock, and each operation returns its answer in a buffer of its own on
// the calling thread, valid until that thread calls the same operation again.
#pragma once

namespace platform {

// The version answered when the program is missing or answers nothing.
inline constexpr const char* kDefaultProductVersion = "0.0.0.0000-0000";

// The cache. Each of these fills it first when it is not filled; a failed fill (no program, or
// the program ended with a status other than 0) leaves it empty, and the next call tries again.

// Reads the cache again, whether it was filled or not; 1 when the fill succeeded, else 0.
int initProductLibrary();
// The installed products' names, a null pointer after the last.
const char* const* getProducts();
int numberOfProducts();
// 1 when `name` is one of the products' names exactly (case counts); 0 for a null name.
int isProductInstalled(const char* name);
// The components' names, a null pointer after the last.
const char* const* getComponents();
int numberOfComponents();
// 1 when `name` is one of the components' names exactly; 0 for a null name.
int isComponentIncluded(const char* name);
const char* getDeploymentID();
const char* getDeploymentName();
// A deployment is co-resident only when the program says so ("deployment_cores=1"); every other
// answer, and an empty cache, is stand-alone.
int isDeployedStandalone();
int isDeployedCoresident();

// Questions asked on each call. A null argument is passed as the empty text. The texts are the
// program's answer without its trailing white space; an empty answer gives the default named.

const char* getProductAttribute(const char* product, const char* attribute);
const char* getProductName(const char* product);              // attribute "name"
const char* getProductShortName(const char* product);         // attribute "shortname"
const char* getProductDescription(const char* product);       // attribute "description"
const char* getProductWizard(const char* product);            // attribute "app_wizard"
const char* getProductVersion();                              // default kDefaultProductVersion
const char* getActiveProductVersion(const char* argument);    // default kDefaultProductVersion
const char* getInactiveProductVersion(const char* argument);  // default kDefaultProductVersion
const char* getActiveProductUnrest();                         // default "false"
const char* isPatchFileUnrestricted(const char* argument);    // default "false"
const char* getDeploymentInstallConfig(const char* argument);
// 1 when the program answers the question with exit status 0; 0 otherwise, also when the
// program cannot be run (a missing program never reads as "enabled").
int isValidateNetworkingBypassEnabled();

}  // namespace platform
