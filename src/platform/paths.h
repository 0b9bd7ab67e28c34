// Every path the program opens goes through here. On the phone a path is used as
// written; in the virtual handset an absolute path is resolved under the handset root
// (the process's working directory when the platform starts).
#pragma once

#include <dirent.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

// Writes the resolved form of path into buf and returns buf (path itself on the phone
// build when it fits). Never fails: an over-long path is cut, so the open that follows fails.
const char *plat_path(const char *path, char *buf, size_t len);

// Root under which absolute paths resolve: "" on the phone.
const char *plat_root(void);

// Captures the handset root. Called once by plat_init before any other thread starts.
void plat_paths_init(void);

int plat_open(const char *path, int flags, mode_t mode = 0);
FILE *plat_fopen(const char *path, const char *mode);
DIR *plat_opendir(const char *path);
int plat_mkdir(const char *path, mode_t mode);
int plat_access(const char *path, int how);
int plat_stat(const char *path, struct stat *st);
int plat_unlink(const char *path);
int plat_rename(const char *from, const char *to);
int plat_chmod(const char *path, mode_t mode);
