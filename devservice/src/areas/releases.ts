import { badRequest } from '../errors.ts';
import { defineArea } from '../area.ts';
import type { Service } from '../service.ts';
import { object, optionalBool, optionalNumber, optionalString } from '../validate.ts';

export interface ReleaseRecord {
  version: string;
  minimumSupportedVersion: string;
  forceUpdate: boolean;
  sizeBytes: number;
  downloadUrl: string;
  sha256: string;
}

function defaultRelease(svc: Service): ReleaseRecord {
  return {
    version: svc.config.releaseVersion,
    // Empty: follows the gate's minimum until a test sets one.
    minimumSupportedVersion: '',
    forceUpdate: false,
    sizeBytes: 0,
    downloadUrl: '',
    sha256: '',
  };
}

/** The latest release; an old client must reach it, so it is outside the version gate. */
export const releases = defineArea({
  name: 'releases',
  createState: (svc) => ({ release: defaultRelease(svc) }),
  install(svc) {
    const current = () => currentRelease(svc);

    svc.router.add({ method: 'GET', path: '/api/v1/releases/latest', ungated: true, handler: current });

    svc.controlRouter.add(
      { method: 'GET', path: '/release', handler: current },
      {
        // Merges the given fields into the record.
        method: 'POST',
        path: '/release',
        handler: ({ body }) => {
          const f = object(body);
          const state = svc.state(releases);
          const next = { ...state.release };
          const version = optionalString(f, 'version', 64);
          if (version !== undefined) next.version = version;
          const minimum = optionalString(f, 'minimumSupportedVersion', 64);
          if (minimum !== undefined) next.minimumSupportedVersion = minimum;
          const force = optionalBool(f, 'forceUpdate');
          if (force !== undefined) next.forceUpdate = force;
          const size = optionalNumber(f, 'sizeBytes');
          if (size !== undefined) {
            if (size < 0) throw badRequest('invalid_field', '"sizeBytes" must not be negative');
            next.sizeBytes = size;
          }
          const url = optionalString(f, 'downloadUrl', 2048);
          if (url !== undefined) next.downloadUrl = url;
          const sha = optionalString(f, 'sha256', 64);
          if (sha !== undefined) {
            if (sha !== '' && !/^[0-9a-fA-F]{64}$/.test(sha)) throw badRequest('invalid_field', '"sha256" must be 64 hex digits');
            next.sha256 = sha;
          }
          state.release = next;
          return current();
        },
      },
    );
  },
});

/** The release record; it always names a minimum, the gate's own when none was set. */
export function currentRelease(svc: Service): ReleaseRecord {
  const { release } = svc.state(releases);
  return { ...release, minimumSupportedVersion: release.minimumSupportedVersion || svc.settings.minClientVersion };
}
