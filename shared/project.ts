// For build tools, the local service and tests (Node only): the client version from the CMake project.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { projectVersion } from './version.ts';

export const CMAKE_LISTS = fileURLToPath(new URL('../CMakeLists.txt', import.meta.url));

/** The version every part of the product reports: the one in the top CMakeLists.txt. */
export const CLIENT_VERSION = projectVersion(readFileSync(CMAKE_LISTS, 'utf8'));
