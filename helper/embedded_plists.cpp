// The two property lists the bless operation reads from the helper's executable, each in an ELF
// section of its own name. The files are made at build time by cv-helper-plists.
#ifndef CV_INFO_PLIST_FILE
#error "CV_INFO_PLIST_FILE must name the generated information list"
#endif

// "a": loaded with the program, as the text segment's sections are on the Mac.
asm(".pushsection __info_plist,\"a\",@progbits\n"
    ".incbin \"" CV_INFO_PLIST_FILE "\"\n"
    ".popsection\n"
    ".pushsection __launchd_plist,\"a\",@progbits\n"
    ".incbin \"" CV_LAUNCHD_PLIST_FILE "\"\n"
    ".popsection\n");
