/*
 * Builds the one shared delegate on the first call to shared().
 */
#include "app/ui/app_delegate.h"

PelmAppDelegate& PelmAppDelegate::shared() {
    static PelmAppDelegate d;
    return d;
}
