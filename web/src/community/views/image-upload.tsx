// A button that picks an image file and hands it on as an embedded picture.
import type { JSX } from 'solid-js';
import { readAsDataUrl } from '../../core/files';
import { safeImage } from '../../core/ui/safe';

/** The chosen file as a picture this window accepts; a file it cannot read, or not a picture, gives nothing. */
export function ImageUpload(props: { accept: string; class: string; onImage: (url: string, file: File) => void; children: JSX.Element }) {
  return (
    <label class={props.class}>
      {props.children}
      <input
        type="file"
        accept={props.accept}
        class="hidden"
        onChange={async (e) => {
          const f = e.currentTarget.files?.[0];
          if (!f) return;
          try {
            const url = await readAsDataUrl(f);
            if (safeImage(url)) props.onImage(url, f);
          } catch {
            /* unreadable: nothing */
          }
        }}
      />
    </label>
  );
}
