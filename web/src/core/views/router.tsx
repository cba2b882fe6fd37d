import { createSignal, lazy, Match, onCleanup, onMount, Show, Switch } from 'solid-js';
import { userStore } from '../stores/user';
import { updateStore } from '../update';
import { startApp } from '../startup';
import AppShell from './app-shell';
import AuthScreen from './auth-screen';
import ForcedUpdateScreen from './forced-update-screen';
import ToastStack from './toast-stack';
import { Dynamic } from 'solid-js/web';
import { routeFor } from '../registry';

const KitchenSink = lazy(() => import('./kitchen-sink'));
const DevPreview = lazy(() => import('./dev-preview'));

export const currentRoute = (): string => location.hash || location.pathname;
export const isOverlay = (r: string) => r === '#/overlay' || r === '/overlay';

export default function Router() {
  const [route, setRoute] = createSignal(currentRoute());
  onMount(() => {
    const onHash = () => setRoute(currentRoute());
    window.addEventListener('hashchange', onHash);
    let stop: (() => void) | undefined;
    if (!isOverlay(currentRoute())) stop = startApp();
    onCleanup(() => {
      window.removeEventListener('hashchange', onHash);
      stop?.();
    });
  });
  return (
    <>
      <Show when={updateStore.forceUpdateRequired && updateStore.availableUpdate}>
        <ForcedUpdateScreen />
      </Show>
      <Switch
        fallback={
          <Show
            when={userStore.currentUser}
            fallback={
              <>
                <AuthScreen />
                <ToastStack />
              </>
            }
          >
            <AppShell />
          </Show>
        }
      >
        <Match when={routeFor(route())} keyed>
          {(page) => <Dynamic component={page} />}
        </Match>
        <Match when={route() === '#/dev/kitchen-sink' || route() === '/dev/kitchen-sink'}>
          <KitchenSink />
        </Match>
        <Match when={route() === '#/dev/preview' || route() === '/dev/preview'}>
          <DevPreview />
        </Match>
      </Switch>
    </>
  );
}
