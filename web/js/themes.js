// The page's single colour palette, applied over whatever the style sheets say.
const LEGACY_THEME_KEY = 'tavisk_theme';

export const CLASSIC_THEME = Object.freeze({
  id: 'tavisk-studio',
  name: 'Tavisk Studio',
  primary: '#a78bfa',
  light: '#c4b5fd',
  dark: '#8b71df',
  glow: 'rgba(167, 139, 250, 0.18)',
  shadowLarge: '0 12px 32px rgba(10, 9, 18, 0.24)',
  shadowSmall: '0 5px 18px rgba(10, 9, 18, 0.18)',
});

const SUCCESS_COLOUR = '#8ed6b3';

export function applyTheme(theme = CLASSIC_THEME) {
  const root = document.documentElement.style;
  root.setProperty('--color-primary', theme.primary);
  root.setProperty('--color-primary-light', theme.light);
  root.setProperty('--color-primary-dark', theme.dark);
  root.setProperty('--color-primary-glow', theme.glow);
  root.setProperty('--shadow-glow', theme.shadowLarge);
  root.setProperty('--shadow-glow-sm', theme.shadowSmall);
  root.setProperty('--color-success', SUCCESS_COLOUR);
}

export function initThemes() {
  localStorage.removeItem(LEGACY_THEME_KEY);
  applyTheme(CLASSIC_THEME);
}
